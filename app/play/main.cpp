// quarnel-play: plays modules one after the other through the library, with
// a header and a live status line on a terminal, and keys to steer it.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "app/closeout.h"
#include "app/error.h"
#include "app/moduleload.h"
#include "app/play/audio.h"
#include "app/play/keys.h"
#include "app/play/options.h"
#include "app/play/playlist.h"
#include "app/play/status.h"
#include "app/play/terminal.h"
#include <quarnel/quarnel.h>
#include "app/shown.h"

namespace {

constexpr auto REDRAW = std::chrono::milliseconds(200);   // status line: five times a second
constexpr int PAUSEDWAITMS = 100;                         // key wait while nothing plays
constexpr int ESCWAITMS = 30;                             // for the rest of an escape sequence
constexpr int RESTARTSECONDS = 3;                         // p restarts the module after this long
constexpr int SEEKSECONDS = 10;                           // , and .
constexpr float GAINSTEP = 1.0f;                          // dB per + or -
constexpr float MINGAIN = QUARNEL_MIN_GAIN_DB, MAXGAIN = QUARNEL_MAX_GAIN_DB;
constexpr int MAXMUTEKEYS = 10;                           // channels the digit keys reach
constexpr int MUTEDIGITS = 2;                             // m and at most two digits: channels 1 to 32
constexpr std::size_t KEYBYTES = 64;

// Static: the image is 4 MiB.
std::uint8_t image[QUARNEL_MAX_MODULE_BYTES];
float block[2 * BLOCKFRAMES];

// A status line is on the screen, to be cleared before anything else is written there.
bool statusShown = false;
bool escapes = false;

// Wipes the status line, with the terminal's own code where it takes one.
std::string ClearLine()
{
    if (escapes)
        return "\r\x1b[K";
    const std::size_t width = TerminalWidth();
    return "\r" + std::string(width > 0 ? width - 1 : 0, ' ') + "\r";
}

// What goes to standard output. A closed output (the reader of a pipe gone)
// ends the program quietly, as a pipe's writer ends.
void Out(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        if (errno == EPIPE)
            EndBySignal(SIGPIPE);
    }
}

void Say(const std::string& line)
{
    if (statusShown) {
        Out(ClearLine());
        statusShown = false;
    }
    std::fflush(stdout);
    std::fprintf(ReportStream(), "quarnel-play: %s\n", InLocale(line).c_str());
}

enum class Outcome { Ended, Next, Previous, Restart, Quit, SubsongBack, SubsongOn, Failed };

struct Player {
    PlayOptions& Options;
    AudioOut& Audio;
    bool Tty;       // standard output is a terminal: header and status line
    bool Keys;      // a terminal in key mode gives keys
    bool Looping = false;   // the L key: the module plays endlessly

    unsigned char Pending[KEYBYTES] = {};
    std::size_t PendingCount = 0;
    int MuteDigits = -1;    // after m: the digits typed so far (-1: no m)
    int MuteChannel = 0;

    PlayStatus Status(const quarnel_module* m, std::int64_t elapsed, std::int64_t total, bool paused) const
    {
        // One call for where playback stands, so the fields belong to one tick.
        quarnel_status now;
        now.size = sizeof now;
        quarnel_get_status(m, &now);
        PlayStatus s;
        s.Position = now.position;
        s.SongLength = quarnel_song_length(m);
        s.Pattern = now.pattern;
        s.Row = now.row;
        s.Speed = now.speed;
        s.Tempo = now.tempo;
        s.Elapsed = elapsed;
        s.Total = total;
        s.Rate = Options.Settings.rate;
        s.Channels = now.channels < METERCHANNELS ? now.channels : METERCHANNELS;
        for (int c = 0; c < s.Channels; c++) {
            s.Volume[c] = now.volumes[c];
            s.Muted[c] = quarnel_is_muted(m, c) == 1;
        }
        s.Filter = Options.Settings.filter;
        s.Led = Options.Settings.led;
        s.LedActive = now.led == 1;
        s.GainDb = Options.Settings.gain_db;
        s.Paused = paused;
        s.Looping = Looping;
        return s;
    }

    // Takes the keys that have come, waiting up to waitMs for the first.
    void ReadKeys(int waitMs)
    {
        const long n = ReadInput(Pending + PendingCount, KEYBYTES - PendingCount, waitMs);
        if (n > 0)
            PendingCount += static_cast<std::size_t>(n);
    }

    // The next key read, or Key::None with Consumed 0 when there is none.
    DecodedKey NextKey()
    {
        DecodedKey key = DecodeKey(Pending, PendingCount, true);
        if (key.Consumed == 0 && PendingCount > 0) {
            ReadKeys(ESCWAITMS);
            key = DecodeKey(Pending, PendingCount, false);
        }
        if (key.Consumed > 0) {
            std::memmove(Pending, Pending + key.Consumed, PendingCount - key.Consumed);
            PendingCount -= key.Consumed;
        }
        return key;
    }

    // m, then the channel's number: a digit key adds a digit, two digits or
    // any other key end the number. True when the key was taken for it.
    bool MuteByNumber(quarnel_module* m, const DecodedKey& key)
    {
        if (MuteDigits < 0)
            return false;
        if (key.What == Key::Mute && MuteDigits < MUTEDIGITS) {
            MuteChannel = 10 * MuteChannel + (key.Channel + 1) % 10;
            if (++MuteDigits < MUTEDIGITS)
                return true;
        }
        const int channel = MuteChannel - 1;
        const bool took = key.What == Key::Mute || key.What == Key::Next;
        if (MuteDigits > 0)
            quarnel_mute(m, channel, quarnel_is_muted(m, channel) == 0);
        MuteDigits = -1;
        return took;
    }

    // Where the song's clock stands, in frames.
    std::int64_t Clock(const quarnel_module* m) const
    {
        return std::llround(quarnel_get_position_seconds(m) * Options.Settings.rate);
    }

    Outcome Play(quarnel_module* m, const std::string& shownPath)
    {
        std::int64_t elapsed = 0;
        std::int64_t total = quarnel_total_frames(m);
        const int rate = Options.Settings.rate;
        bool paused = false;
        auto lastDraw = std::chrono::steady_clock::now() - REDRAW;
        auto draw = [&] {
            if (!Tty)
                return;
            Out("\r" + InLocale(StatusLine(Status(m, elapsed, total, paused), TerminalWidth())) +
                (escapes ? "\x1b[K" : ""));
            statusShown = true;
            lastDraw = std::chrono::steady_clock::now();
        };
        auto note = [&](const std::string& text) {
            if (Tty) {
                Out(ClearLine() + InLocale(text));
                draw();
            }
        };
        auto failed = [&](const std::string& error) {
            Say(shownPath + ": " + error);
            return Outcome::Failed;
        };
        std::string error;
        for (;;) {
            if (OutputClosed()) {
                Audio.Abort();
                EndBySignal(SIGPIPE);
            }
            if (TakeContinued())
                draw();
            if (Keys)
                ReadKeys(paused ? PAUSEDWAITMS : 0);
            for (DecodedKey key = NextKey(); key.Consumed > 0; key = NextKey()) {
                quarnel_settings& s = Options.Settings;
                if (MuteByNumber(m, key)) {
                    draw();
                    continue;
                }
                switch (key.What) {
                case Key::Pause:
                    paused = !paused;
                    if (!(paused ? Audio.Pause(error) : Audio.Resume(error)))
                        return failed(error);
                    break;
                case Key::Quit: return Outcome::Quit;
                case Key::Next: return Outcome::Next;
                case Key::Previous:
                    return elapsed > static_cast<std::int64_t>(RESTARTSECONDS) * rate ? Outcome::Restart
                                                                                     : Outcome::Previous;
                case Key::SubsongBack:
                    if (quarnel_subsong(m) > 0)
                        return Outcome::SubsongBack;
                    break;
                case Key::SubsongOn:
                    if (quarnel_subsong(m) + 1 < quarnel_subsong_count(m))
                        return Outcome::SubsongOn;
                    break;
                case Key::Left:
                case Key::Right: {
                    const int to = quarnel_get_position(m) + (key.What == Key::Right ? 1 : -1);
                    if (quarnel_seek(m, to < 0 ? 0 : to, 0) == 0) {
                        elapsed = Clock(m);
                        total = total < 0 ? -1 : elapsed + quarnel_total_frames(m);
                    }
                    break;
                }
                case Key::SeekOn:
                case Key::SeekBack: {
                    const double now = quarnel_get_position_seconds(m);
                    const double to = now + (key.What == Key::SeekOn ? SEEKSECONDS : -SEEKSECONDS);
                    if (quarnel_seek_seconds(m, to < 0 ? 0 : to) < 0)
                        break;
                    elapsed = Clock(m);
                    total = quarnel_total_frames(m);
                    break;
                }
                case Key::Loop:
                    if (quarnel_set_loops(m, Looping ? 1 : 0) == 0) {
                        Looping = !Looping;
                        total = Looping ? -1 : elapsed + quarnel_total_frames(m);
                    }
                    break;
                case Key::Mute:
                    if (key.Channel < MAXMUTEKEYS)
                        quarnel_mute(m, key.Channel, quarnel_is_muted(m, key.Channel) == 0);
                    break;
                case Key::MuteNumber:
                    MuteDigits = 0;
                    MuteChannel = 0;
                    break;
                case Key::UnmuteAll:
                    for (int c = 0; c < quarnel_channel_count(m); c++)
                        quarnel_mute(m, c, 0);
                    break;
                case Key::Filter:
                    if (quarnel_set_filter(m, (s.filter + 1) % (QUARNEL_FILTER_A1200 + 1)) == 0)
                        s.filter = (s.filter + 1) % (QUARNEL_FILTER_A1200 + 1);
                    break;
                case Key::Led: {
                    const int led = s.led == QUARNEL_LED_OFF ? QUARNEL_LED_AUTO : s.led + 1;
                    if (quarnel_set_led(m, led) == 0)
                        s.led = led;
                    break;
                }
                case Key::GainUp:
                case Key::GainDown: {
                    float gain = s.gain_db + (key.What == Key::GainUp ? GAINSTEP : -GAINSTEP);
                    gain = gain < MINGAIN ? MINGAIN : gain > MAXGAIN ? MAXGAIN : gain;
                    if (quarnel_set_gain(m, gain) == 0)
                        s.gain_db = gain;
                    break;
                }
                case Key::Help: note(KeysHelpLine()); break;
                case Key::Samples: note(SampleList(m)); break;
                default: break;
                }
                draw();
            }
            if (paused) {
                if (std::chrono::steady_clock::now() - lastDraw >= REDRAW)
                    draw();
                continue;
            }
            const std::size_t want = static_cast<std::size_t>(BlockFrames(rate));
            const std::size_t got = quarnel_render(m, block, want);
            if (got > 0 && !Audio.Write(block, static_cast<int>(got), error))
                return failed(error);
            elapsed += static_cast<std::int64_t>(got);
            if (std::chrono::steady_clock::now() - lastDraw >= REDRAW)
                draw();
            if (got < want)
                return Outcome::Ended;
        }
    }
};

// Opens a module file; null with the one-line report made when it cannot.
quarnel_module* OpenModule(const std::string& path, const quarnel_settings& settings)
{
    const ModuleLoad load = LoadModule(path.c_str(), image);
    if (load.FailedCall) {
        Say(ShownText("cannot read " + path + ": " + std::strerror(load.Errno)));
        return nullptr;
    }
    // Every line names the file as given: shown, never obeyed by the terminal.
    const auto say = [](const std::string& line) { Say(ShownText(line)); };
    std::string error;
    quarnel_module* m = OpenLoadedModule(path, image, load, settings, "playing", say, error);
    if (!m)
        say(error);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    CheckOutputAtExit("quarnel-play", ReportStream);
    PlayOptions options;
    std::string error;
    if (!ParsePlayOptions(argc, argv, options, error)) {
        Say(error);
        return 1;
    }
    // Written at exit, where a failed write is told with its reason.
    if (options.Help) {
        std::fputs(PlayHelp().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("quarnel-play %s\n", QUARNEL_VERSION);
        return 0;
    }
    if (options.ListDevices) {
        std::fputs(InLocale(ListOutputDevices()).c_str(), stdout);
        return 0;
    }

    // A closed standard output shows as a failed write (EPIPE), taken above.
    signal(SIGPIPE, SIG_IGN);
    const bool tty = isatty(STDOUT_FILENO);
    escapes = TerminalTakesEscapes();
    AudioOut audio;
    Player player{options, audio, tty, EnterKeyMode(tty)};
    Playlist list(options.Modules.size(), options.Shuffle, options.Repeat, std::random_device{}());
    bool allPlayed = true, audioOpen = false;
    // Modules that played in the current round: a round of nothing but
    // failures ends a --repeat that would go on for ever.
    int playedInRound = 0, round = 1;
    // The way through the list: an unplayable module is passed over in it.
    bool backwards = false;
    const int count = static_cast<int>(options.Modules.size());
    quarnel_settings settings = options.Settings;
    int subsong = settings.subsong;   // of the module played last
    for (;;) {
        const std::string& path = options.Modules[list.Current()];
        const std::string shown = ShownText(path);
        settings.filter = options.Settings.filter;
        settings.led = options.Settings.led;
        settings.gain_db = options.Settings.gain_db;
        settings.loops = player.Looping ? 0 : options.Settings.loops;
        quarnel_module* m = OpenModule(path, settings);
        Outcome outcome = backwards ? Outcome::Previous : Outcome::Next;
        if (!m) {
            allPlayed = false;
        } else {
            playedInRound++;
            if (!audioOpen) {
                if (!audio.Open(settings.rate, options.Device, error)) {
                    quarnel_close(m);
                    Say(error);
                    return 1;
                }
                audioOpen = true;
            }
            if (tty) {
                Out(InLocale(ModuleHeader(m, shown, static_cast<int>(list.Current()), count, settings.rate)));
                if (options.Samples)
                    Out(InLocale(SampleList(m)));
            } else {
                Out(InLocale(PlainLine(m, shown, settings.rate)));
            }
            outcome = player.Play(m, shown);
            subsong = quarnel_subsong(m);
            quarnel_close(m);
        }
        if (outcome == Outcome::Quit || outcome == Outcome::Next || outcome == Outcome::Previous ||
            outcome == Outcome::SubsongBack || outcome == Outcome::SubsongOn)
            audio.Cut();
        if (outcome == Outcome::Failed)
            return 1;
        if (outcome == Outcome::Quit)
            break;
        if (tty && statusShown) {
            Out(ClearLine());
            statusShown = false;
        }
        if (outcome == Outcome::Restart)
            continue;
        if (outcome == Outcome::SubsongBack || outcome == Outcome::SubsongOn) {
            settings.subsong = subsong + (outcome == Outcome::SubsongOn ? 1 : -1);
            continue;
        }
        settings.subsong = options.Settings.subsong;
        backwards = outcome == Outcome::Previous;
        if (backwards && list.Previous())
            continue;
        backwards = false;
        if (outcome == Outcome::Previous)
            continue;
        if (!list.Next())
            break;
        if (list.Round() != round) {
            if (playedInRound == 0)
                break;
            round = list.Round();
            playedInRound = 0;
        }
    }
    // The last status line stays on the screen.
    if (statusShown)
        Out("\n");
    audio.Finish();
    RestoreTerminal();
    return allPlayed ? 0 : 1;
}
