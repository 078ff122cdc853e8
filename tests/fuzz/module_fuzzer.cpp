// Plays whatever bytes it is given as a module image, prepared as the
// programs prepare a file (recognised, unpacked, rewritten into the layout
// the player reads) or as it is when it is no module: the loader, the song in
// its own order for a while, then every row of every pattern the order list
// names, with short renders through the chip and every voice run across its
// whole fetch range. Anything the sanitizers report, and any broken invariant
// below, is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "player/format.h"
#include "player/machine.h"
#include "player/modplayer.h"
#include "tests/fuzz/fetch_range.h"
#include "tests/fuzz/fuzz_image.h"
#include "tests/fuzz/kept_blocks.h"
#include "tests/player_probe.h"

namespace {

// The work per input is bounded and small, so that the fuzzer runs a
// thousand inputs a second and more on a core: a hundred-odd ticks of the
// song, a hundred-odd rows of the sweep, a few renders.
constexpr int SONGTICKS = 128;         // ticks of play in the song's own order
constexpr int ROWTICKS = 2;            // per row in the sweep: the first tick, then a later one that is also the last
constexpr int SWEEPROWS = 128;         // rows swept in all, shared out among the patterns the order list names
constexpr int RENDEREVERY = 64;        // ticks between two short renders
constexpr int RENDERFRAMES = 2;
constexpr int RENDERS = 8;             // renders per input at most: filtering dominates the cost
constexpr int FETCHBUDGET = 1 << 14;   // voice ticks per input for the fetch sweeps
constexpr int PATTERNBUDGET = 128;     // four-channel patterns decoded at most; larger inputs are passed over
constexpr int SCRATCH = 4096;          // floats a fetch sweep renders into at a time
constexpr int NOTES = 60;

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

bool Within(int v, int low, int high) { return v >= low && v <= high; }

// Where a voice last had its fetch range swept, so that one range is swept once.
struct SweptRange {
    const std::int8_t* Data = nullptr;
    int Len = 0;
    const std::int8_t* QueueData = nullptr;
    int QueueLen = 0;
};

// A board as made for each channel count, made once: making one computes
// the chip's filter, a tenth of an input's time; a copy of it is the same
// fresh chip (as a restart of the chip makes one).
const Machine& FreshBoard(int channels)
{
    static std::optional<Machine> boards[MAXCHANNELS + 1];
    std::optional<Machine>& board = boards[channels];
    if (!board)
        board.emplace(SoundOptions(), channels);
    return *board;
}

struct Session {
    const std::uint8_t* Image;
    ModPlayer Player;
    Machine Board;
    Paula& Chip;
    float Bound = 0.0f;    // largest magnitude an output float can have
    int Ticks = 0;
    int Renders = 0;
    int FetchBudget = FETCHBUDGET;
    SweptRange Swept[MAXCHANNELS];
    float Out[2 * RENDERFRAMES];
    float Scratch[SCRATCH];

    Session(std::uint8_t* image, const ModuleFormat& format)
        : Image(image),
          // Bytes that are no module still drive the player, read as the
          // four-channel layout, so that its every path meets them.
          Player(image, format.Playable ? format.Channels : CHANNELS, SoundOptions(), format.Rules),
          Board(FreshBoard(Player.Channels())),
          Chip(Board.Chip)
    {
        // A ring entry is the sum of two levels of at most 1 in magnitude, and
        // the interpolation stays between two filtered values.
        float taps = 0.0f;
        for (float t : Chip.Taps)
            taps += std::fabs(t);
        const float pan = 0.5f + Chip.Separation * 0.5f;
        const float gains = (std::sqrt(pan) + std::sqrt(1.0f - pan)) * Chip.MasterVolume;
        Bound = 2.0f * taps * gains * 1.001f;
        CheckPlayer();
    }

    void CheckVoice(int c)
    {
        const Paula::Voice& v = Chip.Voices[c];
        Require(Within(v.Volume, 0, MAXVOLUME), "voice volume 0..64");
        const char* fault = FetchRangeFault(v, Image);
        Require(!fault, fault);
    }

    void CheckPlayer()
    {
        const ModPlayer& p = Player;
        Require(Within(p.Next().Position, 0, ORDERSLOTS - 1), "order position 0..127");
        // Under vertical-blank timing every F is a speed, up to FF.
        Require(Within(p.TicksPerRow(), 1, p.TimedByVBlank() ? 255 : 31),
                "speed 1..31, or 1..255 timed by the vertical blank");
        Require(Within(PlayerProbe::RowDelay(p), 0, 15), "row delay 0..15");
        Require(Within(p.TickFrames(), 470, 3750), "tick length of tempo 32..255");
        Require(Within(p.DecodedPatterns(), 1, ORDERSLOTS), "pattern count 1..128");
        Require(Within(p.Channels(), 1, MAXCHANNELS) && Chip.VoiceCount == p.Channels(),
                "channel count 1..32, a voice for each");
        for (int c = p.Channels(); c < MAXVOICES; c++)
            Require(!Chip.Voices[c].SampleData, "voices past the channels stay idle");
        for (int c = 0; c < p.Channels(); c++) {
            const ModPlayer::Chan& ch = p.Channel(c);
            Require(Within(ch.Note, 0, NOTES), "note 0..60");
            Require(Within(ch.SampleNo, 0, SAMPLESLOTS - 1), "sample number 0..31");
            Require(Within(ch.Finetune, -8, 7), "finetune -8..7");
            Require(Within(ch.VibWave, 0, VIBWAVES - 1) && Within(ch.TremWave, 0, VIBWAVES - 1), "waveform 0..3");
            Require(Within(ch.VibDepth, 0, VIBDEPTHS) && Within(ch.TremDepth, 0, VIBDEPTHS), "depth 0..15");
            Require(Within(ch.VibPos, 0, VIBSTEPS - 1) && Within(ch.TremPos, 0, VIBSTEPS - 1), "position 0..63");
        }
        Require(Within(Chip.ReadPos, 0, RINGLEN - 1) && Within(Chip.WritePos, 0, RINGLEN), "ring positions");
    }

    // A copy of the voice at the shortest period fetches every byte from its
    // position to the end of its range and once around the loop, through the
    // voice's own code; at the player's periods a few frames fetch only a few.
    void SweepFetches(int c)
    {
        const Paula::Voice& v = Chip.Voices[c];
        SweptRange& s = Swept[c];
        if (!v.SampleData || (s.Data == v.SampleData && s.Len == v.SampleLen && s.QueueData == v.QueueData &&
                              s.QueueLen == v.QueueLen))
            return;
        s = {v.SampleData, v.SampleLen, v.QueueData, v.QueueLen};
        Paula::Voice copy = v;
        copy.Period = 1;
        copy.PeriodLeft = 0;
        int ticks = sMin(v.SampleLen - v.SamplePos + v.QueueLen + 1, FetchBudget);
        FetchBudget -= ticks;
        while (ticks > 0) {
            const int n = sMin(ticks, SCRATCH);
            copy.Render(Scratch, n);
            ticks -= n;
        }
    }

    void Render()
    {
        if (Renders >= RENDERS)
            return;
        Renders++;
        Chip.Render(Out, RENDERFRAMES);
        for (float f : Out)
            Require(std::isfinite(f) && std::fabs(f) <= Bound, "output within the chip's range");
        CheckPlayer();
    }

    void Step()
    {
        PlayerProbe::Tick(Player);
        Chip.Take(Player.Voices(), Player.Channels());
        CheckPlayer();
        for (int c = 0; c < Player.Channels(); c++) {
            CheckVoice(c);
            SweepFetches(c);
        }
        if (++Ticks % RENDEREVERY == 0)
            Render();
    }

    void PlaySong()
    {
        // The first tick through the render driver, as the host starts it.
        Board.Render(Player, Out, RENDERFRAMES);
        CheckPlayer();
        for (int t = 0; t < SONGTICKS; t++)
            Step();
    }

    // Rows the song never reaches (past jumps, loops or its length) still
    // hold cells: the first rows of each named pattern, as many as the
    // sweep's share allows, get their first tick and a later one that is
    // also the row's last, where the position commands act. The song length
    // is widened so that the ticks of a row stay at its position.
    void SweepPatterns()
    {
        bool seen[ORDERSLOTS] = {};
        int named = 0;
        for (int pos = 0; pos < ORDERSLOTS; pos++)
            if (Player.PatternAt(pos) < ORDERSLOTS && !seen[Player.PatternAt(pos)]) {
                seen[Player.PatternAt(pos)] = true;
                named++;
            }
        const int rows = sMin(ROWS, sMax(1, SWEEPROWS / sMax(named, 1)));
        std::memset(seen, 0, sizeof seen);
        PlayerProbe::OpenEveryPosition(Player);
        for (int pos = 0; pos < ORDERSLOTS; pos++) {
            const int pattern = Player.PatternAt(pos);
            if (pattern >= ORDERSLOTS || seen[pattern])
                continue;
            seen[pattern] = true;
            for (int row = 0; row < rows; row++) {
                Player.SeekTo(pos, row);
                PlayerProbe::SetSpeed(Player, ROWTICKS);
                for (int t = 0; t < ROWTICKS; t++)
                    Step();
            }
        }
        Render();
    }
};

FuzzImage Input;
// The chip and the player are built anew for every input, in the same
// memory: fresh heap blocks would cost a page fault per page every time.
alignas(Session) unsigned char SessionStore[sizeof(Session)];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const KeptBlocksInput input;
    if (LongPowerPacker(data, size))
        return 0;
    const PreparedModule prepared = Input.Load(data, size);
    const int channels = prepared.Format.Playable ? prepared.Format.Channels : CHANNELS;
    if (!Input.Decodes(PATTERNBUDGET, channels))
        return 0;
    Session* session = new (SessionStore) Session(Input.Bytes, prepared.Format);
    session->PlaySong();
    session->SweepPatterns();
    session->~Session();
    return 0;
}
