// The C API over the core: one module is one image, one board and one player,
// with what the programs know about the song (its end, its subsongs) worked
// out when it opens.
#include "include/quarnel/quarnel.h"

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lib/open.h"
#include "lib/recognise.h"
#include "lib/settings.h"
#include "player/machine.h"
#include "player/modplayer.h"
#include "player/moduleimage.h"
#include "player/songlength.h"
#include "player/subsongs.h"
#include "player/threadrender.h"
#include "util/cores.h"
#include "util/text.h"

namespace {

static_assert(QUARNEL_MAX_MODULE_BYTES == IMAGESIZE, "the header names the image's size");
static_assert(QUARNEL_MAX_PLAYTHROUGH_FRAMES == PLAYTHROUGHCAP, "the header names the playthrough cap");

static_assert(QUARNEL_THREAD_SEGMENT_FRAMES == SEGMENTFRAMES, "the header names the segments' length");
static_assert(QUARNEL_MAX_CHANNELS == MAXCHANNELS, "the header names the most channels");

// The status's fields of its first version.
constexpr std::size_t FIRSTSTATUS = offsetof(quarnel_status, volumes) + sizeof(quarnel_status::volumes);

// A request renders on several threads only over two segments or more.
constexpr std::int64_t THREADEDFRAMES = 2 * SEGMENTFRAMES;

// A cap at the output rate: the same playing time in whole frames.
std::int64_t CapAt(std::int64_t cap, int rate) { return cap * rate / OUTRATE; }

}  // namespace

struct quarnel_module {
    ModuleImage Image;
    std::unique_ptr<Machine> Board;
    std::unique_ptr<ModPlayer> Player;
    quarnel_settings Settings;
    std::vector<int> Subsongs;              // first song position of each subsong
    std::vector<SongRows> EarlierRows;      // for each subsong, the rows of the ones before it, which end it
    SongRows Earlier;                       // those of the subsong played
    std::int64_t Playthrough = 0;           // frames of one playthrough from the start
    std::int64_t Total = 0;                 // frames of the rendering from the start or the last seek; -1 endless
    std::int64_t Left = 0;                  // frames still to render; -1 endless
    std::int64_t Cap = PLAYTHROUGHCAP;      // frames a playthrough lasts at most, at the rate
    bool Capped = false;                    // the rendering ends at the cap, not the song's end
    int Notes = 0;                          // quarnel_note bits
    long MissingBytes = 0;                  // sample bytes past the end of the module's data
    int Threads = 1;                        // threads a long request renders on, 1 .. 64
    ThreadRenderCache Segments;             // the long requests' segments, allocated by the first
    std::string Title, Format, Tag;
    std::string SampleNames[SAMPLESLOTS];   // by sample number; slot 0 unused
    int Samples = 0;                        // the module's own sample slots: 15 or 31
    // The player at the subsong's start as it opened, from which a seek in
    // seconds plays on silently (on a chip made afresh: a copy of the chip
    // would keep 95 KB per module), and the rendering's timeline from there.
    std::unique_ptr<ModPlayer> StartPlayer;
    std::int64_t FromStart = 0;             // frames of the rendering from the subsong's start; -1 endless
    bool FromStartCapped = false;
    std::int64_t Clock = 0;                 // frames of that rendering handed out, or passed by a seek
    std::vector<std::int64_t> SongFrames;   // one playthrough of each subsong, once asked for

    quarnel_module(const void* data, std::size_t size) : Image(data, size) {}

    bool HasSample(int sample) const { return sample >= 1 && sample <= Samples; }
    double Seconds(std::int64_t frames) const { return static_cast<double>(frames) / Settings.rate; }
    bool HasChannel(int channel) const { return channel >= 0 && channel < Player->Channels(); }

    // The rows that end the song from the player's place on: none once a
    // seek has taken it into an earlier subsong, which then plays as itself.
    const SongRows* EndingRows() const
    {
        const ModPlayer::Place next = Player->Next();
        const bool inside = next.Position >= 0 && next.Position < ORDERSLOTS && next.Row >= 0 && next.Row < ROWS;
        return inside && Earlier[next.Position * ROWS + next.Row] ? nullptr : &Earlier;
    }

    // The frames of the rendering the settings ask for, from the player's state.
    void Measure()
    {
        const SongLength length =
            Settings.loops == 0 ? SongLength{-1, true} : MeasureFrom(*Player, Settings.loops, Cap, EndingRows());
        Total = length.Frames;
        Capped = !length.Ended;
        Left = Total;
    }

    // Renders a long request on several threads; returns the frames
    // written: 0 where the request is short or the threads cannot be had.
    // Mutes act inside the player's ticks, so they carry over to the threads.
    std::size_t RenderThreaded(float* frames, std::size_t count)
    {
        if (Threads <= 1 || static_cast<std::int64_t>(count) < 2 * THREADEDFRAMES)
            return 0;
        try {
            ThreadRender(*Board, *Player, frames, static_cast<std::int64_t>(count), Threads, SEGMENTFRAMES, &Segments);
            return count;
        } catch (const std::exception&) {
            // ThreadRender moves the player on only once all is rendered.
            return 0;
        }
    }

    // A silent copy of the subsong's start: the replayer alone.
    std::unique_ptr<ModPlayer> SilentStart() const { return std::make_unique<ModPlayer>(*StartPlayer); }

    // When one playthrough from the subsong's start first begins a row; 0
    // where it never does.
    std::int64_t FirstReached(int position, int row)
    {
        auto copy = SilentStart();
        for (std::int64_t at = 0; at < Playthrough; at += copy->NextTick()) {
            const ModPlayer::Place next = copy->Next();
            if (next.Position == position && next.Row == row && next.Tick == 0)
                return at;
        }
        return 0;
    }

    // Plays the subsong from its start silently to a frame; the ring's last
    // laps are written so that the chip stands as a rendering leaves it.
    // The board's sound options, which may have changed since the open, its
    // analogue stage's state and the mutes stay as they are.
    void PassFromStart(std::int64_t frame)
    {
        bool muted[MAXCHANNELS];
        for (int c = 0; c < Player->Channels(); c++)
            muted[c] = Player->IsMuted(c);
        Board->RestartChip();
        *Player = *StartPlayer;
        for (int c = 0; c < Player->Channels(); c++)
            Player->Mute(c, muted[c]);
        const std::int64_t exact = sMin<std::int64_t>(frame, Board->Chip.LapFrames());
        Board->Pass(*Player, frame - exact, false);
        Board->Pass(*Player, exact, true);
        Clock = frame;
        Total = FromStart;
        Capped = FromStartCapped;
        Left = FromStart < 0 ? -1 : FromStart - frame;
    }
};

namespace {

quarnel_module* Fail(const std::string& message, int kind, int* kindOut, char* error, std::size_t errorSize)
{
    if (kindOut)
        *kindOut = kind;
    if (error && errorSize > 0)
        std::snprintf(error, errorSize, "%s", message.c_str());
    return nullptr;
}

quarnel_module* Open(const void* data, std::size_t size, const quarnel_settings* given, const ScanLimits& limits,
                     int* kind, char* error, std::size_t errorSize)
{
    quarnel_settings settings;
    std::string message;
    if (!ReadSettings(given, settings, message))
        return Fail(message, QUARNEL_ERROR_SETTINGS, kind, error, errorSize);
    if (!data && size > 0)
        return Fail("no module data: a null pointer with a size", QUARNEL_ERROR_SETTINGS, kind, error, errorSize);
    auto m = std::make_unique<quarnel_module>(data, size);
    if (!m->Image.Bytes)
        return Fail("not enough memory for the module", QUARNEL_ERROR_MEMORY, kind, error, errorSize);
    const PreparedModule prepared = PrepareModule(m->Image.Bytes, m->Image.Stored, limits.Timing);
    message = ModuleRefusal(prepared);
    if (!message.empty())
        return Fail(message, RefusalKind(prepared), kind, error, errorSize);
    m->Settings = settings;
    m->Cap = CapAt(limits.Cap, settings.rate);
    m->Threads = settings.threads != 0 ? settings.threads : sMin(CoresAvailable(), QUARNEL_AUTOMATIC_THREADS);
    m->Notes = (prepared.Cut ? QUARNEL_NOTE_UNPACKED_CUT : 0) | (prepared.Format.UnknownTag ? QUARNEL_NOTE_UNKNOWN_TAG : 0) |
               (prepared.MissingBytes > 0 ? QUARNEL_NOTE_SAMPLES_MISSING : 0);
    m->MissingBytes = prepared.MissingBytes;
    m->Format = FormatName(prepared);
    m->Samples = prepared.Format.Samples;
    m->Player = std::make_unique<ModPlayer>(m->Image.Bytes, prepared.Format.Channels, SoundOf(settings),
                                            prepared.Format.Rules);
    ModPlayer& p = *m->Player;

    m->Subsongs = FindSubsongs(p, m->Cap, limits.SubsongTicks, &m->EarlierRows);
    const int songs = static_cast<int>(m->Subsongs.size());
    if (settings.subsong >= songs)
        return Fail("subsong " + std::to_string(settings.subsong) + " does not exist; the module has " +
                        std::to_string(songs) + " (0 to " + std::to_string(songs - 1) + ")",
                    QUARNEL_ERROR_SETTINGS, kind, error, errorSize);
    // Only a module that opens gets a board: its chip is the open's largest piece.
    m->Board = std::make_unique<Machine>(SoundOf(settings), p.Channels());
    m->Earlier = m->EarlierRows[settings.subsong];
    p.StartAt(m->Subsongs[settings.subsong]);
    m->Playthrough = MeasureFrom(p, 1, m->Cap, &m->Earlier).Frames;
    m->Measure();
    m->StartPlayer = std::make_unique<ModPlayer>(p);
    m->FromStart = m->Total;
    m->FromStartCapped = m->Capped;

    m->Title = SanitizeText(p.Title(), TITLEBYTES);
    // The tag the file holds: the prepared image may carry another (none for 15 samples).
    m->Tag = SanitizeText(prepared.Format.Tag.data(), prepared.Format.Tag.size());
    for (int i = 1; i <= m->Samples; i++)
        m->SampleNames[i] = SanitizeText(p.SampleInfo(i).Name, sizeof p.SampleInfo(i).Name);
    if (kind)
        *kind = QUARNEL_OK;
    return m.release();
}

}  // namespace

quarnel_module* OpenWithLimits(const void* data, std::size_t size, const quarnel_settings* settings,
                               const ScanLimits& limits, int* kind, char* error, std::size_t errorSize)
{
    try {
        return Open(data, size, settings, limits, kind, error, errorSize);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory for the module", QUARNEL_ERROR_MEMORY, kind, error, errorSize);
    } catch (...) {
        return Fail("the module could not be opened", QUARNEL_ERROR_DAMAGED, kind, error, errorSize);
    }
}

extern "C" {

const char* quarnel_version(void) { return QUARNEL_VERSION; }

quarnel_module* quarnel_open_ex(const void* data, size_t size, const quarnel_settings* settings, int* kind,
                                char* error, size_t error_size)
{
    return OpenWithLimits(data, size, settings, ScanLimits{}, kind, error, error_size);
}

quarnel_module* quarnel_open(const void* data, size_t size, const quarnel_settings* settings, char* error,
                             size_t error_size)
{
    return quarnel_open_ex(data, size, settings, nullptr, error, error_size);
}

void quarnel_close(quarnel_module* m) { delete m; }

size_t quarnel_render(quarnel_module* m, float* frames, size_t count)
{
    if (!m || !frames)
        return 0;
    std::size_t want = count;
    if (m->Left >= 0 && static_cast<std::uint64_t>(m->Left) < want)
        want = static_cast<std::size_t>(m->Left);
    const std::size_t done = m->RenderThreaded(frames, want);
    m->Board->Render(*m->Player, frames + 2 * done, static_cast<std::int64_t>(want - done));
    if (m->Left >= 0)
        m->Left -= static_cast<std::int64_t>(want);
    m->Clock += static_cast<std::int64_t>(want);
    return want;
}

const char* quarnel_title(const quarnel_module* m) { return m->Title.c_str(); }
const char* quarnel_format_name(const quarnel_module* m) { return m->Format.c_str(); }
const char* quarnel_format_tag(const quarnel_module* m) { return m->Tag.c_str(); }
int quarnel_channel_count(const quarnel_module* m) { return m->Player->Channels(); }
int quarnel_notes(const quarnel_module* m) { return m->Notes; }
long quarnel_missing_sample_bytes(const quarnel_module* m) { return m->MissingBytes; }
const char* quarnel_timing(const quarnel_module* m) { return m->Player->TimedByVBlank() ? "vblank" : "cia"; }

int quarnel_sample_count(const quarnel_module* m) { return m->Samples; }

const char* quarnel_sample_name(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? m->SampleNames[sample].c_str() : "";
}

long quarnel_sample_length(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? BYTESPERWORD * static_cast<long>(m->Player->SampleInfo(sample).Length) : -1;
}

long quarnel_sample_loop_start(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? BYTESPERWORD * static_cast<long>(m->Player->SampleInfo(sample).LoopStart) : -1;
}

long quarnel_sample_loop_length(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? BYTESPERWORD * static_cast<long>(m->Player->SampleInfo(sample).LoopLength) : -1;
}

int quarnel_sample_volume(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? m->Player->SampleInfo(sample).Volume : -1;
}

int quarnel_sample_finetune(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? m->Player->SampleInfo(sample).Finetune : 0;
}

int quarnel_song_length(const quarnel_module* m) { return m->Player->StoredSongLength(); }

int quarnel_order(const quarnel_module* m, int position)
{
    return position >= 0 && position < ORDERSLOTS ? m->Player->PatternAt(position) : -1;
}

int quarnel_pattern_count(const quarnel_module* m) { return m->Player->DecodedPatterns(); }

int quarnel_subsong_count(const quarnel_module* m) { return static_cast<int>(m->Subsongs.size()); }

int quarnel_subsong_start(const quarnel_module* m, int subsong)
{
    return subsong >= 0 && subsong < quarnel_subsong_count(m) ? m->Subsongs[subsong] : -1;
}

int quarnel_subsong(const quarnel_module* m) { return m->Settings.subsong; }

int64_t quarnel_playthrough_frames(const quarnel_module* m) { return m->Playthrough; }
int64_t quarnel_total_frames(const quarnel_module* m) { return m->Total; }
int quarnel_total_capped(const quarnel_module* m) { return m->Capped ? 1 : 0; }

int quarnel_get_position(const quarnel_module* m) { return m->Player->Current().Position; }
int quarnel_get_pattern(const quarnel_module* m) { return m->Player->PatternAt(m->Player->Current().Position); }
int quarnel_get_row(const quarnel_module* m) { return m->Player->Current().Row; }
int quarnel_get_tick(const quarnel_module* m) { return m->Player->Current().Tick; }
int quarnel_get_speed(const quarnel_module* m) { return m->Player->TicksPerRow(); }
int quarnel_get_tempo(const quarnel_module* m) { return m->Player->BeatsPerMinute(); }

int quarnel_seek(quarnel_module* m, int position, int row)
{
    ModPlayer& p = *m->Player;
    if (position < 0 || position >= p.Positions() || row < 0 || row >= ROWS)
        return -1;
    const ModPlayer before = p;
    std::int64_t clock = 0;
    try {
        clock = m->FirstReached(position, row);
        p.SeekTo(position, row);
        m->Measure();
    } catch (const std::bad_alloc&) {
        p = before;
        return -1;
    }
    m->Clock = clock;
    return 0;
}

int quarnel_set_loops(quarnel_module* m, int loops)
{
    quarnel_settings changed = m->Settings, checked;
    changed.loops = loops;
    std::string error;
    if (!ReadSettings(&changed, checked, error))
        return -1;
    const quarnel_settings before = m->Settings;
    m->Settings.loops = loops;
    try {
        m->Measure();
    } catch (const std::bad_alloc&) {
        m->Settings = before;
        return -1;
    }
    // The rendering from the subsong's start now ends where this one does.
    m->FromStart = m->Total < 0 ? -1 : m->Clock + m->Total;
    m->FromStartCapped = m->Capped;
    return 0;
}

double quarnel_get_position_seconds(const quarnel_module* m) { return m->Seconds(m->Clock); }

double quarnel_seek_seconds(quarnel_module* m, double seconds)
{
    if (!(seconds >= 0.0) || !std::isfinite(seconds))
        return -1;
    // Past the end, or past any length a rendering can have, is the end.
    const double frames = std::nearbyint(seconds * m->Settings.rate);
    const std::int64_t end = m->FromStart >= 0 ? m->FromStart : INT64_MAX / 2;
    const std::int64_t frame = frames >= static_cast<double>(end) ? end : static_cast<std::int64_t>(frames);
    try {
        m->PassFromStart(frame);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return m->Seconds(frame);
}

double quarnel_duration_seconds(const quarnel_module* m) { return m->FromStart < 0 ? -1.0 : m->Seconds(m->FromStart); }

double quarnel_subsong_seconds(quarnel_module* m, int subsong)
{
    if (subsong < 0 || subsong >= quarnel_subsong_count(m))
        return -1;
    try {
        if (m->SongFrames.empty()) {
            std::vector<std::int64_t> frames;
            for (std::size_t k = 0; k < m->Subsongs.size(); k++) {
                auto copy = m->SilentStart();
                copy->StartAt(m->Subsongs[k]);
                SongEndWatch watch;
                watch.Earlier = &m->EarlierRows[k];
                frames.push_back(PlayThrough(*copy, watch, 1, m->Cap).Frames);
            }
            m->SongFrames = std::move(frames);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return m->Seconds(m->SongFrames[static_cast<std::size_t>(subsong)]);
}

int quarnel_mute(quarnel_module* m, int channel, int muted)
{
    if (!m->HasChannel(channel))
        return -1;
    m->Player->Mute(channel, muted != 0);
    return 0;
}

int quarnel_is_muted(const quarnel_module* m, int channel)
{
    return m->HasChannel(channel) ? static_cast<int>(m->Player->IsMuted(channel)) : -1;
}

}  // extern "C"

namespace {

// Changes one sound setting of an open module when the settings accept it.
template <typename T>
int ChangeSetting(quarnel_module* m, T quarnel_settings::*field, T value)
{
    quarnel_settings changed = m->Settings;
    changed.*field = value;
    quarnel_settings checked;
    std::string error;
    if (!ReadSettings(&changed, checked, error))
        return -1;
    m->Settings.*field = value;
    m->Board->SetSound(SoundOf(m->Settings));
    return 0;
}

}  // namespace

extern "C" {

int quarnel_set_filter(quarnel_module* m, int filter) { return ChangeSetting(m, &quarnel_settings::filter, filter); }
int quarnel_set_led(quarnel_module* m, int led) { return ChangeSetting(m, &quarnel_settings::led, led); }
int quarnel_set_gain(quarnel_module* m, float gain_db) { return ChangeSetting(m, &quarnel_settings::gain_db, gain_db); }

int quarnel_get_volume(const quarnel_module* m, int channel)
{
    if (!m->HasChannel(channel))
        return -1;
    const PaulaVoice& v = m->Board->Chip.Voices[channel];
    return m->Player->IsMuted(channel) || !v.SampleData ? 0 : v.Volume;
}

int quarnel_led_active(const quarnel_module* m) { return m->Board->LedOn(*m->Player) ? 1 : 0; }

int quarnel_get_status(const quarnel_module* m, quarnel_status* s)
{
    if (!s || s->size < FIRSTSTATUS)
        return -1;
    quarnel_status status;
    std::memset(&status, 0, sizeof status);
    status.size = s->size;
    status.position = quarnel_get_position(m);
    status.pattern = quarnel_get_pattern(m);
    status.row = quarnel_get_row(m);
    status.tick = quarnel_get_tick(m);
    status.speed = quarnel_get_speed(m);
    status.tempo = quarnel_get_tempo(m);
    status.subsong = quarnel_subsong(m);
    status.led = quarnel_led_active(m);
    status.seconds = quarnel_get_position_seconds(m);
    status.channels = quarnel_channel_count(m);
    for (int c = 0; c < status.channels; c++)
        status.volumes[c] = quarnel_get_volume(m, c);
    std::memcpy(s, &status, sMin(s->size, sizeof status));
    return 0;
}

}  // extern "C"
