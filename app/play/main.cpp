// quarnel-play: plays modules one after the other through the library, with
// a header and a live status line on a terminal, and keys to steer it.
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
#include "include/quarnel/quarnel.h"
#include "player/image.h"
#include "util/text.h"

namespace {

constexpr int INTERRUPTSTATUS = 130;
constexpr auto REDRAW = std::chrono::milliseconds(200);   // status line: five times a second
constexpr int PAUSEDWAITMS = 100;                         // key wait while nothing plays
constexpr int ESCWAITMS = 30;                             // for the rest of an escape sequence
constexpr int RESTARTSECONDS = 3;                         // p restarts the module after this long
constexpr float GAINSTEP = 1.0f;                          // dB per + or -
constexpr float MINGAIN = -60.0f, MAXGAIN = 24.0f;
constexpr int MAXMUTEKEYS = 10;
constexpr std::size_t KEYBYTES = 64;
const char CLEARLINE[] = "\r\x1b[K";

// Static: the image is 4 MiB.
std::uint8_t image[IMAGESIZE];
float block[2 * BLOCKFRAMES];

void Say(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(ReportStream(), "quarnel-play: %s\n", line.c_str());
}

enum class Outcome { Ended, Next, Previous, Restart, Quit, Interrupt };

struct Player {
    PlayOptions& Options;
    AudioOut& Audio;
    bool Tty;       // standard output is a terminal: header and status line
    bool Keys;      // standard input is a terminal in key mode

    unsigned char Pending[KEYBYTES] = {};
    std::size_t PendingCount = 0;

    void Out(const std::string& text)
    {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

    PlayStatus Status(const quarnel_module* m, std::int64_t elapsed, std::int64_t total, bool paused) const
    {
        PlayStatus s;
        s.Position = quarnel_get_position(m);
        s.SongLength = quarnel_song_length(m);
        s.Pattern = quarnel_get_pattern(m);
        s.Row = quarnel_get_row(m);
        s.Speed = quarnel_get_speed(m);
        s.Tempo = quarnel_get_tempo(m);
        s.Elapsed = elapsed;
        s.Total = total;
        s.Rate = Options.Settings.rate;
        s.Channels = quarnel_channel_count(m) < METERCHANNELS ? quarnel_channel_count(m) : METERCHANNELS;
        for (int c = 0; c < s.Channels; c++) {
            s.Volume[c] = quarnel_get_volume(m, c);
            s.Muted[c] = quarnel_is_muted(m, c) == 1;
        }
        s.Filter = Options.Settings.filter;
        s.Led = Options.Settings.led;
        s.LedActive = quarnel_led_active(m) == 1;
        s.GainDb = Options.Settings.gain_db;
        s.Paused = paused;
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

    Outcome Play(quarnel_module* m)
    {
        std::int64_t elapsed = 0;
        std::int64_t total = quarnel_total_frames(m);
        bool paused = false;
        auto lastDraw = std::chrono::steady_clock::now() - REDRAW;
        auto draw = [&] {
            if (!Tty)
                return;
            Out("\r" + StatusLine(Status(m, elapsed, total, paused), TerminalWidth()) + "\x1b[K");
            lastDraw = std::chrono::steady_clock::now();
        };
        auto note = [&](const std::string& text) {
            if (Tty) {
                Out(CLEARLINE + text);
                draw();
            }
        };
        for (;;) {
            if (Interrupted())
                return Outcome::Interrupt;
            if (Keys)
                ReadKeys(paused ? PAUSEDWAITMS : 0);
            for (DecodedKey key = NextKey(); key.Consumed > 0; key = NextKey()) {
                quarnel_settings& s = Options.Settings;
                switch (key.What) {
                case Key::Pause:
                    paused = !paused;
                    if (paused)
                        Audio.Pause();
                    else
                        Audio.Resume();
                    break;
                case Key::Quit: return Outcome::Quit;
                case Key::Next: return Outcome::Next;
                case Key::Previous:
                    return elapsed > static_cast<std::int64_t>(RESTARTSECONDS) * s.rate ? Outcome::Restart
                                                                                         : Outcome::Previous;
                case Key::Left:
                case Key::Right: {
                    const int to = quarnel_get_position(m) + (key.What == Key::Right ? 1 : -1);
                    if (quarnel_seek(m, to < 0 ? 0 : to, 0) == 0)
                        total = elapsed + quarnel_total_frames(m);
                    break;
                }
                case Key::Mute:
                    if (key.Channel < MAXMUTEKEYS)
                        quarnel_mute(m, key.Channel, quarnel_is_muted(m, key.Channel) == 0);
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
            const std::size_t got = quarnel_render(m, block, BLOCKFRAMES);
            if (got > 0)
                Audio.Write(block, static_cast<int>(got));
            elapsed += static_cast<std::int64_t>(got);
            if (std::chrono::steady_clock::now() - lastDraw >= REDRAW)
                draw();
            if (got < static_cast<std::size_t>(BLOCKFRAMES))
                return Outcome::Ended;
        }
    }
};

// Opens a module file; null with the one-line report made when it cannot.
quarnel_module* OpenModule(const std::string& path, const quarnel_settings& settings)
{
    const ModuleLoad load = LoadModule(path.c_str(), image);
    if (load.FailedCall) {
        // A read that Ctrl-C broke off (a FIFO waiting for its writer) is
        // no fault of the file: the program ends as after any Ctrl-C.
        if (!(load.Errno == EINTR && Interrupted()))
            Say(SanitizeText(path) + ": " + std::strerror(load.Errno));
        return nullptr;
    }
    char reason[256] = "";
    quarnel_module* m = quarnel_open(image, static_cast<std::size_t>(load.Bytes), &settings, reason, sizeof reason);
    if (!m)
        Say(SanitizeText(path) + ": " + reason);
    // Told only of a module: bytes that are none (/dev/zero) get their one line.
    else if (load.Cut)
        Say(SanitizeText(path) + " is larger than 4 MiB; playing its first " + std::to_string(IMAGESIZE) + " bytes");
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
    if (options.Help) {
        std::fputs(PlayHelp().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("quarnel-play %s\n", QUARNEL_VERSION);
        return 0;
    }

    const bool tty = isatty(STDOUT_FILENO);
    AudioOut audio;
    Player player{options, audio, tty, EnterKeyMode(tty), {}, 0};
    Playlist list(options.Modules.size(), options.Shuffle, options.Repeat, std::random_device{}());
    bool allPlayed = true, audioOpen = false;
    // Modules that played in the current round: a round of nothing but
    // failures ends a --repeat that would go on for ever.
    int playedInRound = 0, round = 1;
    const int count = static_cast<int>(options.Modules.size());
    for (;;) {
        if (Interrupted())
            break;
        const std::string& path = options.Modules[list.Current()];
        quarnel_module* m = OpenModule(path, options.Settings);
        Outcome outcome = Outcome::Next;
        if (!m) {
            allPlayed = false;
        } else {
            playedInRound++;
            if (!audioOpen) {
                audio.Open(options.Settings.rate);
                audioOpen = true;
            }
            if (tty) {
                player.Out(ModuleHeader(m, SanitizeText(path), static_cast<int>(list.Current()), count,
                                        options.Settings.rate));
                if (options.Samples)
                    player.Out(SampleList(m));
            } else {
                player.Out(PlainLine(m, options.Settings.rate));
            }
            outcome = player.Play(m);
            quarnel_close(m);
            if (tty)
                player.Out(CLEARLINE);
        }
        if (outcome == Outcome::Quit || outcome == Outcome::Interrupt)
            break;
        if (outcome == Outcome::Restart)
            continue;
        if (outcome == Outcome::Previous) {
            list.Previous();
            continue;
        }
        if (!list.Next())
            break;
        if (list.Round() != round) {
            if (playedInRound == 0)
                break;
            round = list.Round();
            playedInRound = 0;
        }
    }
    if (Interrupted()) {
        audio.Abort();
        RestoreTerminal();
        return INTERRUPTSTATUS;
    }
    audio.Finish();
    RestoreTerminal();
    return allPlayed ? 0 : 1;
}
