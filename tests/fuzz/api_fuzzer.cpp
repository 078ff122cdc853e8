// What users hit before and around the sound, on each input: the loader's
// recognition of every layout, the song-length scan and the search for
// subsongs, then the C API's open, renders, seeks and close, as a program
// embedding the library would use it. The last bytes choose the settings
// (some of them out of range), the rest is the module, so that module seeds
// stay modules. Anything the sanitizers report, and any broken promise
// below, is a finding; libFuzzer's -timeout and -rss_limit_mb in
// scripts/fuzz.sh watch time and memory.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "lib/open.h"
#include "player/format.h"
#include "player/songlength.h"
#include "player/subsongs.h"
#include "tests/fuzz/fuzz_image.h"
#include "tests/fuzz/kept_blocks.h"

namespace {

constexpr std::size_t SETTINGBYTES = 6;
constexpr std::size_t RENDERFRAMES = 330;    // the renders together cross a tick (960 frames) at the default rate
constexpr int RENDERS = 3;
// The scans, the core's and the library's open alike, run with a cap of a
// second and small tick budgets, so that every input costs little however
// its song runs: the cap and the budgets only bound how much of a song is
// played, and the tests hold their full values.
constexpr std::int64_t SCANCAP = OUTRATE;
// The subsong search plays the seeds' effects past the first rows (with
// 128 ticks some went unseen) and finds the later songs that inputs ask for.
constexpr std::int64_t SCANTICKS = 256;
// Four-channel patterns decoded at most: larger inputs are passed over.
constexpr int PATTERNBUDGET = 32;
const ScanLimits LIMITS = {SCANCAP, SCANTICKS, FUZZTIMING};
// Far beyond any float the chip and the filters make at 0 dB (a few units
// at the sharpest edges), so that only a run-away shows.
constexpr float OUTPUTBOUND = 64.0f;
const int RATES[] = {MINOUTRATE, 22050, 44100, OUTRATE, 96000, MAXOUTRATE, MINOUTRATE - 1, MAXOUTRATE + 1};

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

bool Within(long v, long low, long high) { return v >= low && v <= high; }

float Frames[2 * RENDERFRAMES];

FuzzImage Input;
// The copy the library's scan makes, in memory of its own that is kept from
// input to input: a fresh 4 MiB map cost a page fault per page it took.
FuzzImage Copy;

// What the songs' starts must be: song 0 at 0, the others in order inside
// the song.
void RequireSubsongs(const std::vector<int>& starts, int positions)
{
    Require(!starts.empty() && starts[0] == 0, "song 0 starts at position 0");
    for (std::size_t k = 1; k < starts.size(); k++)
        Require(starts[k - 1] < starts[k] && starts[k] < positions, "songs start in order inside the song");
}

// The loader's reading of the bytes, and the core's scans over it. Returns
// what the library must report for the same bytes, and the player over
// the image as it began (none for what is no module).
ModuleFormat Scan(const ModuleFormat& f, int loops, std::unique_ptr<ModPlayer>& player)
{
    if (!f.Playable) {
        Require(f.Channels == 0 && f.Samples == 0, "no layout for what is no module");
        return f;
    }
    Require(Within(f.Channels, 1, MAXCHANNELS), "channels 1..32");
    Require(f.Samples == 15 || f.Samples == 31, "15 or 31 samples");
    Require(Within(f.Patterns, 1, ORDERSLOTS), "patterns 1..128");
    Require(!f.Split || f.Channels == 8, "only eight channels come in halves");

    // The scan of a copy of the image and that of a player over the image
    // itself tick alike.
    // MeasureSong's copy, of the bytes the input may have written only.
    std::memset(Copy.Bytes, 0, Copy.Dirty);
    std::memcpy(Copy.Bytes, Input.Bytes, Input.Dirty);
    Copy.Dirty = Input.Dirty;
    const SongLength measured = MeasureFrom(ModPlayer(Copy.Bytes, f.Channels, SoundOptions(), f.Rules), loops, SCANCAP);
    player = std::make_unique<ModPlayer>(Input.Bytes, f.Channels, SoundOptions(), f.Rules);
    const SongLength again = MeasureFrom(*player, loops, SCANCAP);
    Require(measured.Frames == again.Frames && measured.Ended == again.Ended, "the scan is the same on a copy");
    Require(Within(measured.Frames, 0, loops * SCANCAP), "a playthrough ends at the cap");
    Require(measured.Ended || measured.Frames >= SCANCAP, "a playthrough that never comes back runs to the cap");
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const KeptBlocksInput input;
    if (size < SETTINGBYTES)
        return 0;
    const std::size_t moduleBytes = size - SETTINGBYTES;
    const std::uint8_t* setting = data + moduleBytes;
    if (LongPowerPacker(data, moduleBytes))
        return 0;
    const int loops = setting[0] % 4;   // 3 plays three playthroughs; 0 is endless
    const ModuleFormat loaded = Input.Load(data, moduleBytes).Format;
    if (loaded.Playable && !Input.Decodes(PATTERNBUDGET, loaded.Channels))
        return 0;
    std::unique_ptr<ModPlayer> player;
    const ModuleFormat format = Scan(loaded, sMax(loops, 1), player);

    quarnel_settings s;
    quarnel_default_settings(&s);
    s.loops = loops;
    s.subsong = setting[1] % 4;                  // often beyond the module's songs
    s.separation = (setting[2] - 128) / 100.0f;  // out of range past +-1
    s.clock = setting[3] % 4;                    // 3 is refused
    s.filter = setting[3] / 4 % 4;               // 3 is refused
    s.led = setting[3] / 16 % 5;                 // 4 is refused
    s.rate = RATES[setting[4] % 8];              // the last two are refused
    s.gain_db = (setting[5] % 100) - 70.0f;      // below -60 is refused
    s.threads = setting[4] / 8 % 2 ? 0 : 99;     // 99 is refused
    char error[128];
    std::memset(error, 0, sizeof error);
    quarnel_identity id;
    id.size = sizeof id;
    const int identified = quarnel_identify(data, moduleBytes, &id);
    int kind = -1;
    quarnel_module* m = OpenWithLimits(data, moduleBytes, &s, LIMITS, &kind, error, sizeof error);
    Require(kind == identified || kind == QUARNEL_ERROR_SETTINGS, "bytes are told as the open tells them");
    if (!m) {
        // The search for subsongs, where the open did not get to its own:
        // one search per input is what its paths need, and it cost a tenth
        // of the time when every input that opened ran two.
        if (player)
            RequireSubsongs(FindSubsongs(*player, SCANCAP, SCANTICKS), player->Positions());
        Require(Within(kind, QUARNEL_ERROR_NOT_A_MODULE, QUARNEL_ERROR_MEMORY), "a failed open tells its kind");
        Require(kind != QUARNEL_ERROR_NOT_A_MODULE || !format.Playable, "what the loader plays is a module");
        Require(error[0] != 0, "a failed open says why");
        Require(std::strchr(error, '\n') == nullptr, "the reason is one line");
        return 0;
    }
    Require(format.Playable, "only what the loader plays opens");
    Require(quarnel_channel_count(m) == format.Channels, "the channels the loader found");
    Require(quarnel_sample_count(m) == format.Samples, "the module's own sample count");
    const int songs = quarnel_subsong_count(m);
    Require(songs >= 1 && quarnel_subsong(m) < songs && quarnel_subsong_start(m, 0) == 0, "subsongs");
    Require(quarnel_subsong_start(m, songs) == -1, "no song past the last");
    std::vector<int> starts(static_cast<std::size_t>(songs));
    for (int k = 0; k < songs; k++)
        starts[static_cast<std::size_t>(k)] = quarnel_subsong_start(m, k);
    RequireSubsongs(starts, player->Positions());
    Require(std::strlen(quarnel_title(m)) <= 2 * 20, "the title is at most 20 characters");
    const bool vblank = std::strcmp(quarnel_timing(m), "vblank") == 0;
    Require(vblank == format.Rules.VBlank && (vblank || std::strcmp(quarnel_timing(m), "cia") == 0),
            "the timing the loader found");
    for (int i = 0; i <= quarnel_sample_count(m) + 1; i++) {
        Require(quarnel_sample_name(m, i) != nullptr, "every sample has a name");
        Require(Within(quarnel_sample_length(m, i), -1, 2 * 0xFFFF), "sample lengths as stored");
    }
    const std::int64_t cap = SCANCAP * s.rate / OUTRATE;
    Require(Within(quarnel_playthrough_frames(m), 1, cap), "a playthrough ends at the cap");
    Require(loops == 0 ? quarnel_total_frames(m) == -1 : Within(quarnel_total_frames(m), 1, loops * cap),
            "the rendering is as long as the playthroughs asked for");
    const float bound = OUTPUTBOUND * std::pow(10.0f, s.gain_db / 20.0f);
    const int positions = sMin(quarnel_song_length(m), ORDERSLOTS);
    for (int r = 0; r < RENDERS; r++) {
        const std::size_t got = quarnel_render(m, Frames, RENDERFRAMES);
        Require(got <= RENDERFRAMES, "no more frames than asked for");
        for (std::size_t i = 0; i < 2 * got; i++)
            Require(std::isfinite(Frames[i]) && std::fabs(Frames[i]) <= bound, "finite, bounded output");
        Require(Within(quarnel_get_position(m), 0, ORDERSLOTS - 1), "position 0..127");
        Require(Within(quarnel_get_row(m), 0, ROWS - 1), "row 0..63");
        Require(Within(quarnel_get_pattern(m), 0, 255), "a stored pattern number");
        // Under vertical-blank timing every F is a speed, up to FF.
        Require(Within(quarnel_get_speed(m), 1, vblank ? 255 : 31) && Within(quarnel_get_tempo(m), 32, 255),
                "speed 1..31, or 1..255 timed by the vertical blank, and tempo");
        for (int c = -1; c <= quarnel_channel_count(m); c++)
            Require(Within(quarnel_get_volume(m, c), c < 0 || c == quarnel_channel_count(m) ? -1 : 0, MAXVOLUME),
                    "volumes 0..64");
        quarnel_mute(m, r, r % 2);
        Require(quarnel_set_filter(m, (setting[r] + r) % 4) == ((setting[r] + r) % 4 < 3 ? 0 : -1),
                "a filter changes exactly in range");
        // Seeks land on the positions the data names, valid or not.
        const int pos = setting[r] % 130, row = setting[5 - r] % 66;
        const int sought = quarnel_seek(m, pos, row);
        Require(sought == ((pos < positions || pos == 0) && row < ROWS ? 0 : -1), "a seek succeeds exactly in range");
    }
    // A short seek in seconds, where the clock and the status then stand.
    const double landed = quarnel_seek_seconds(m, (setting[0] % 16) * 0.01);
    Require(landed >= 0 && quarnel_get_position_seconds(m) == landed, "a seek in seconds lands where it says");
    quarnel_status status;
    status.size = sizeof status;
    Require(quarnel_get_status(m, &status) == 0 && status.row == quarnel_get_row(m) &&
                status.channels == quarnel_channel_count(m) && status.seconds == landed,
            "the status is what the single calls tell");
    quarnel_close(m);
    return 0;
}
