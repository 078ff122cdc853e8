// The C API over the core: one module is one image, one chip and one player,
// with what the programs know about the song (its end, its subsongs) worked
// out when it opens.
#include "include/quarnel/quarnel.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lib/recognise.h"
#include "lib/settings.h"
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

// A request renders on several threads only over two segments or more.
constexpr std::int64_t THREADEDFRAMES = 2 * SEGMENTFRAMES;

// The cap at the output rate: the same playing time in whole frames.
std::int64_t CapAt(int rate) { return PLAYTHROUGHCAP * rate / OUTRATE; }

// Where the tick whose sound was rendered last stood when it began.
struct TickPlace {
    int Position;   // song position, 0 .. 127
    int Row;        // 0 .. 63
    int Tick;       // ticks done in the row before it
};

// The player's place in the song, which a seek sets.
struct Sequence {
    int OrderPos, Row, TickInRow, RowDelay, TickLeft;

    static Sequence Of(const ModPlayer& p) { return {p.OrderPos, p.Row, p.TickInRow, p.RowDelay, p.TickLeft}; }
    void Put(ModPlayer& p) const
    {
        p.OrderPos = OrderPos;
        p.Row = Row;
        p.TickInRow = TickInRow;
        p.RowDelay = RowDelay;
        p.TickLeft = TickLeft;
    }
};

}  // namespace

struct quarnel_module {
    ModuleImage Image;
    std::unique_ptr<Paula> Chip;
    std::unique_ptr<ModPlayer> Player;
    quarnel_settings Settings;
    std::vector<int> Subsongs;              // first song position of each subsong
    std::int64_t Playthrough = 0;           // frames of one playthrough from the start
    std::int64_t Total = 0;                 // frames of the rendering from the start or the last seek; -1 endless
    std::int64_t Left = 0;                  // frames still to render; -1 endless
    std::int64_t Cap = PLAYTHROUGHCAP;      // frames a playthrough lasts at most, at the rate
    bool Capped = false;                    // the rendering ends at the cap, not the song's end
    int Notes = 0;                          // quarnel_note bits
    long MissingBytes = 0;                  // sample bytes past the end of the module's data
    int Threads = 1;                        // threads a long request renders on, 1 .. 64
    std::unique_ptr<Paula> ScanChip;        // takes the voice settings of a silent copy's ticks
    std::vector<bool> Muted;                // by channel
    TickPlace Shown = {0, 0, 0};
    std::string Title, Format, Tag;
    std::string SampleNames[SAMPLESLOTS];   // by sample number; slot 0 unused
    int Samples = 0;                        // the module's own sample slots: 15 or 31

    quarnel_module(const void* data, std::size_t size) : Image(data, size) {}

    bool HasSample(int sample) const { return sample >= 1 && sample <= Samples; }
    bool HasChannel(int channel) const { return channel >= 0 && channel < Player->ChannelCount; }

    // Where the tick about to run stands. After a jump to row 0 inside a
    // delayed row the player holds row -1 for the rest of that row, which
    // reads no cells: it is shown as the row it leads into.
    void ShowNext()
    {
        const ModPlayer& p = *Player;
        Shown = {p.OrderPos, sMax(p.Row, 0), p.TickInRow};
    }

    // The frames of the rendering the settings ask for, from the player's state.
    void Measure()
    {
        const SongLength length = Settings.loops == 0 ? SongLength{-1, true} : MeasureFrom(*Player, Settings.loops, Cap);
        Total = length.Frames;
        Capped = !length.Ended;
        Left = Total;
    }

    bool AnyMuted() const
    {
        for (bool muted : Muted)
            if (muted)
                return true;
        return false;
    }

    // The frames from now to the start of the last tick that begins before
    // frames more have been rendered (0 when none does), found by a silent
    // copy of the player: the replayer never reads the chip back, so its
    // ticks fall as they will.
    std::int64_t ToLastTickStart(std::int64_t frames)
    {
        if (!ScanChip)
            ScanChip = std::make_unique<Paula>();
        auto copy = std::make_unique<ModPlayer>(*Player);
        copy->Chip = ScanChip.get();
        std::int64_t last = 0;
        for (std::int64_t at = copy->TickLeft; at < frames; at += copy->TickLen) {
            last = at;
            copy->Tick();
        }
        return last;
    }

    // Renders the start of a long request on several threads, up to the
    // start of its last tick, so that the rest, which the caller renders on
    // this thread, begins with a tick and the position told stays exact.
    // Returns the frames written: 0 where the request is short, a channel is
    // muted (the mute acts between ticks, which run inside the threads), or
    // the threads cannot be had.
    std::size_t RenderThreaded(float* frames, std::size_t count)
    {
        if (Threads <= 1 || static_cast<std::int64_t>(count) < 2 * THREADEDFRAMES || AnyMuted())
            return 0;
        try {
            const std::int64_t ahead = ToLastTickStart(static_cast<std::int64_t>(count));
            if (ahead < THREADEDFRAMES)
                return 0;
            ThreadRender(*Player, frames, ahead, Threads);
            return static_cast<std::size_t>(ahead);
        } catch (const std::exception&) {
            // ThreadRender moves the player on only once all is rendered.
            return 0;
        }
    }

    // One tick, as the render driver runs it at a tick boundary, with the
    // muted channels' voices silenced before any of its sound is rendered.
    void Tick()
    {
        ModPlayer& p = *Player;
        ShowNext();
        p.Tick();
        p.TickLeft = p.TickLen;
        for (int c = 0; c < p.ChannelCount; c++)
            if (Muted[c])
                Chip->Voices[c].Volume = 0;
    }
};

namespace {

quarnel_module* Fail(const std::string& message, char* error, std::size_t errorSize)
{
    if (error && errorSize > 0)
        std::snprintf(error, errorSize, "%s", message.c_str());
    return nullptr;
}

quarnel_module* Open(const void* data, std::size_t size, const quarnel_settings* given, char* error,
                     std::size_t errorSize)
{
    quarnel_settings settings;
    std::string message;
    if (!ReadSettings(given, settings, message))
        return Fail(message, error, errorSize);
    if (!data && size > 0)
        return Fail("no module data: a null pointer with a size", error, errorSize);
    auto m = std::make_unique<quarnel_module>(data, size);
    if (!m->Image.Bytes)
        return Fail("not enough memory for the module", error, errorSize);
    const PreparedModule prepared = PrepareModule(m->Image.Bytes, m->Image.Stored);
    message = ModuleRefusal(prepared);
    if (!message.empty())
        return Fail(message, error, errorSize);
    m->Settings = settings;
    m->Cap = CapAt(settings.rate);
    m->Threads = settings.threads != 0 ? settings.threads : sMin(CoresAvailable(), QUARNEL_AUTOMATIC_THREADS);
    m->Notes = (prepared.Cut ? QUARNEL_NOTE_UNPACKED_CUT : 0) | (prepared.Format.UnknownTag ? QUARNEL_NOTE_UNKNOWN_TAG : 0) |
               (prepared.MissingBytes > 0 ? QUARNEL_NOTE_SAMPLES_MISSING : 0);
    m->MissingBytes = prepared.MissingBytes;
    m->Format = FormatName(prepared);
    m->Samples = prepared.Format.Samples;
    m->Chip = std::make_unique<Paula>();
    m->Player = std::make_unique<ModPlayer>(m->Chip.get(), m->Image.Bytes, SoundOf(settings), prepared.Format.Rules);
    ModPlayer& p = *m->Player;
    m->Muted.assign(static_cast<std::size_t>(p.ChannelCount), false);

    m->Subsongs = FindSubsongs(p, m->Cap);
    const int songs = static_cast<int>(m->Subsongs.size());
    if (settings.subsong >= songs)
        return Fail("subsong " + std::to_string(settings.subsong) + " does not exist; the module has " +
                        std::to_string(songs) + " (0 to " + std::to_string(songs - 1) + ")",
                    error, errorSize);
    StartSongAt(p, m->Subsongs[settings.subsong]);
    m->ShowNext();
    m->Playthrough = MeasureFrom(p, 1, m->Cap).Frames;
    m->Measure();

    m->Title = SanitizeText(p.Name, TITLEBYTES);
    // The tag the file holds: the prepared image may carry another (none for 15 samples).
    m->Tag = SanitizeText(prepared.Format.Tag.data(), prepared.Format.Tag.size());
    for (int i = 1; i <= m->Samples; i++)
        m->SampleNames[i] = SanitizeText(p.Header(i).Name, sizeof p.Header(i).Name);
    return m.release();
}

}  // namespace

extern "C" {

const char* quarnel_version(void) { return QUARNEL_VERSION; }

quarnel_module* quarnel_open(const void* data, size_t size, const quarnel_settings* settings, char* error,
                             size_t error_size)
{
    try {
        return Open(data, size, settings, error, error_size);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory for the module", error, error_size);
    } catch (...) {
        return Fail("the module could not be opened", error, error_size);
    }
}

void quarnel_close(quarnel_module* m) { delete m; }

size_t quarnel_render(quarnel_module* m, float* frames, size_t count)
{
    if (!m || !frames)
        return 0;
    std::size_t want = count;
    if (m->Left >= 0 && static_cast<std::uint64_t>(m->Left) < want)
        want = static_cast<std::size_t>(m->Left);
    ModPlayer& p = *m->Player;
    for (std::size_t done = m->RenderThreaded(frames, want); done < want;) {
        if (p.TickLeft == 0)
            m->Tick();
        const int n = static_cast<int>(sMin<std::size_t>(want - done, static_cast<std::size_t>(p.TickLeft)));
        p.Render(frames + 2 * done, static_cast<unsigned long>(n));
        done += static_cast<std::size_t>(n);
    }
    if (m->Left >= 0)
        m->Left -= static_cast<std::int64_t>(want);
    return want;
}

const char* quarnel_title(const quarnel_module* m) { return m->Title.c_str(); }
const char* quarnel_format_name(const quarnel_module* m) { return m->Format.c_str(); }
const char* quarnel_format_tag(const quarnel_module* m) { return m->Tag.c_str(); }
int quarnel_channel_count(const quarnel_module* m) { return m->Player->ChannelCount; }
int quarnel_notes(const quarnel_module* m) { return m->Notes; }
long quarnel_missing_sample_bytes(const quarnel_module* m) { return m->MissingBytes; }
const char* quarnel_timing(const quarnel_module* m) { return m->Player->Rules.VBlank ? "vblank" : "cia"; }

int quarnel_sample_count(const quarnel_module* m) { return m->Samples; }

const char* quarnel_sample_name(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? m->SampleNames[sample].c_str() : "";
}

long quarnel_sample_length(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? BYTESPERWORD * static_cast<long>(m->Player->Header(sample).Length) : -1;
}

long quarnel_sample_loop_start(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? BYTESPERWORD * static_cast<long>(m->Player->Header(sample).LoopStart) : -1;
}

long quarnel_sample_loop_length(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? BYTESPERWORD * static_cast<long>(m->Player->Header(sample).LoopLength) : -1;
}

int quarnel_sample_volume(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? m->Player->Header(sample).Volume : -1;
}

int quarnel_sample_finetune(const quarnel_module* m, int sample)
{
    return m->HasSample(sample) ? m->Player->Header(sample).Finetune : 0;
}

int quarnel_song_length(const quarnel_module* m) { return m->Player->SongLength; }

int quarnel_order(const quarnel_module* m, int position)
{
    return position >= 0 && position < ORDERSLOTS ? m->Player->Orders[position] : -1;
}

int quarnel_pattern_count(const quarnel_module* m) { return m->Player->PatternCount; }

int quarnel_subsong_count(const quarnel_module* m) { return static_cast<int>(m->Subsongs.size()); }

int quarnel_subsong_start(const quarnel_module* m, int subsong)
{
    return subsong >= 0 && subsong < quarnel_subsong_count(m) ? m->Subsongs[subsong] : -1;
}

int quarnel_subsong(const quarnel_module* m) { return m->Settings.subsong; }

int64_t quarnel_playthrough_frames(const quarnel_module* m) { return m->Playthrough; }
int64_t quarnel_total_frames(const quarnel_module* m) { return m->Total; }
int quarnel_total_capped(const quarnel_module* m) { return m->Capped ? 1 : 0; }

int quarnel_get_position(const quarnel_module* m) { return m->Shown.Position; }
int quarnel_get_pattern(const quarnel_module* m) { return m->Player->Orders[m->Shown.Position]; }
int quarnel_get_row(const quarnel_module* m) { return m->Shown.Row; }
int quarnel_get_tick(const quarnel_module* m) { return m->Shown.Tick; }
int quarnel_get_speed(const quarnel_module* m) { return m->Player->Speed; }
int quarnel_get_tempo(const quarnel_module* m) { return m->Player->Tempo; }

int quarnel_seek(quarnel_module* m, int position, int row)
{
    ModPlayer& p = *m->Player;
    if (position < 0 || position >= sMax(sMin(p.SongLength, ORDERSLOTS), 1) || row < 0 || row >= ROWS)
        return -1;
    const Sequence before = Sequence::Of(p);
    Sequence{position, row, 0, 0, 0}.Put(p);
    try {
        m->Measure();
    } catch (const std::bad_alloc&) {
        before.Put(p);
        return -1;
    }
    m->Shown = {position, row, 0};
    return 0;
}

int quarnel_mute(quarnel_module* m, int channel, int muted)
{
    if (!m->HasChannel(channel))
        return -1;
    m->Muted[channel] = muted != 0;
    return 0;
}

int quarnel_is_muted(const quarnel_module* m, int channel)
{
    return m->HasChannel(channel) ? static_cast<int>(m->Muted[channel]) : -1;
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
    ApplySoundSettings(m->Settings, *m->Player);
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
    const PaulaVoice& v = m->Chip->Voices[channel];
    return m->Muted[channel] || !v.SampleData ? 0 : v.Volume;
}

int quarnel_led_active(const quarnel_module* m) { return m->Player->LedOn() ? 1 : 0; }

}  // extern "C"
