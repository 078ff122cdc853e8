// Every command a cell can hold, by name. The extended command E carries a
// sub-command in its parameter's high nibble: a row's cells are decoded with
// it split off once, into a command of its own (0x10 and up) whose parameter
// is the low nibble x, so that each sub-command is read like any other.
#pragma once

namespace Fx {

enum Command : int {
    Arpeggio = 0x0,
    PortamentoUp = 0x1,           // period down
    PortamentoDown = 0x2,         // period up
    TonePortamento = 0x3,
    Vibrato = 0x4,
    ToneVolumeSlide = 0x5,        // tone portamento going on, and a volume slide
    VibratoVolumeSlide = 0x6,     // vibrato going on, and a volume slide
    Tremolo = 0x7,
    SetPanning = 0x8,             // not a ProTracker command: ignored
    SampleOffset = 0x9,
    VolumeSlide = 0xA,
    PositionJump = 0xB,
    SetVolume = 0xC,
    PatternBreak = 0xD,
    Extended = 0xE,               // as stored; decoded into the commands below
    SetSpeed = 0xF,               // speed below MINTEMPO, tempo from there
    // E0x .. EFx.
    LedFilter = 0x10,
    FineSlideUp = 0x11,
    FineSlideDown = 0x12,
    Glissando = 0x13,             // ignored
    VibratoWaveform = 0x14,
    SetFinetune = 0x15,
    PatternLoop = 0x16,
    TremoloWaveform = 0x17,
    UnusedE8 = 0x18,              // ignored
    Retrigger = 0x19,
    FineVolumeUp = 0x1A,
    FineVolumeDown = 0x1B,
    NoteCut = 0x1C,
    NoteDelay = 0x1D,
    PatternDelay = 0x1E,
    InvertLoop = 0x1F,            // ignored
};

}  // namespace Fx

// Commands as the player reads them, 0 .. COMMANDS - 1.
constexpr int COMMANDS = Fx::InvertLoop + 1;

// Stored commands, 0 .. 15, which remember their last nonzero parameter.
constexpr int STOREDCOMMANDS = 16;

// A stored command and parameter as the player reads them.
struct DecodedCommand {
    int Command;
    int Param;
};
inline DecodedCommand DecodeCommand(int effect, int param)
{
    if (effect == Fx::Extended)
        return {Fx::LedFilter + (param >> 4), param & 15};
    return {effect, param};
}
