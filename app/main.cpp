// quarnel: plays one Amiga module through the default audio device.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <portaudio.h>

#include "app/closeout.h"
#include "app/device.h"
#include "app/error.h"
#include "app/shown.h"
#include "app/moduleload.h"
#include "player/format.h"
#include "player/modplayer.h"
#include "util/text.h"

// Stereo frames asked of the player and written to the stream per pass.
constexpr int PASSFRAMES = 32768;
// 1464 passes of PASSFRAMES at OUTRATE last 999.424 seconds, which the banner
// rounds to 1000.
constexpr int PASSES = 1464;
constexpr int ANNOUNCEDSECONDS = 1000;
constexpr double LATENCY = 0.05;         // suggested output latency, seconds
constexpr int CLOSINGPAUSEMS = 1000;     // between stopping and closing the stream

static const char USAGE[] = "Usage: quarnel [<mod name>|OPTION]\n";
// The seed's own options above; these come on top, as every program has them.
static const char MOREOPTIONS[] =
    "--device NAME      plays through the output device NAME or number NAME\n"
    "                   (default: the audio system's default device)\n"
    "--list-devices     lists the output devices\n"
    "-h                 the same as --help\n"
    "-V, --version      displays the version\n";
static const char HELP[] =
    "Usage: quarnel [<mod name>|OPTION]\n"
    "\n"
    "An Amiga MOD file player that tries to replicate the authentic sound\n"
    "charateristics of an Amiga via software emulation of the Paula chip.\n"
    "\n"
    "OPTIONS\n"
    "--about            displays about message\n"
    "--help             displays this help message\n";

// Static: together they need well over a megabyte.
static std::uint8_t mod[IMAGESIZE];
static float buffer[2 * PASSFRAMES];

// Takes --device NAME (or --device=NAME) out of the arguments, wherever it stands.
static std::string TakeDevice(int& argc, char** argv)
{
    std::string device;
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--device" && i + 1 < argc)
            device = argv[++i];
        else if (arg.rfind("--device=", 0) == 0)
            device = arg.substr(sizeof "--device=" - 1);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return device;
}

int main(int argc, char** argv)
{
    CheckOutputAtExit("quarnel", ReportStream);
    const std::string device = TakeDevice(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--list-devices") == 0) {
        MuteLibraryChatter();
        if (Pa_Initialize() != paNoError)
            error(paNotInitialized);
        std::fputs(OutputDeviceList().c_str(), stdout);
        Pa_Terminate();
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::puts("quarnel " QUARNEL_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "-h") == 0)
        argv[1] = const_cast<char*>("--help");
    if (argc != 2) {
        std::fputs(USAGE, stdout);
        std::fputs("quarnel --help for help\n", stdout);
        return 1;
    }
    if (std::strcmp(argv[1], "--about") == 0) {
        std::puts("Quarnel");
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        std::fputs(MOREOPTIONS, stdout);
        return 0;
    }

    const ModuleLoad load = LoadModule(argv[1], mod);
    if (load.FailedCall) {
        errno = load.Errno;
        std::perror(load.FailedCall);
        std::exit(1);
    }
    const std::string shown = ShownText(argv[1]);
    const PreparedModule module = PrepareModule(mod, static_cast<std::size_t>(load.Bytes));
    if (!module.Format.Playable) {
        std::fprintf(stderr, "quarnel: %s\n", RefusalText(shown, module).c_str());
        return 1;
    }
    // Told only of a module: bytes that are none (/dev/zero) get their one line.
    if (load.Cut)
        std::fprintf(stderr, "quarnel: %s is larger than 4 MiB; playing its first %d bytes\n", shown.c_str(), IMAGESIZE);
    if (module.Cut)
        std::fprintf(stderr, "quarnel: %s unpacks to more than 4 MiB; playing its first %d bytes\n", shown.c_str(), IMAGESIZE);
    if (module.Format.UnknownTag)
        std::fprintf(stderr, "quarnel: %s\n", UnknownTagText(shown, module).c_str());
    if (module.MissingBytes > 0)
        std::fprintf(stderr, "quarnel: %s\n", MissingBytesText(shown, module).c_str());

    MuteLibraryChatter();
    PaError err = Pa_Initialize();
    if (err != paNoError)
        error(err);
    PaStreamParameters params;
    std::string unknown;
    params.device = ChooseOutputDevice(device, unknown);
    if (params.device == paNoDevice) {
        if (device.empty())
            std::fputs("Error: No default output device.\n", ReportStream());
        else
            std::fprintf(ReportStream(), "quarnel: %s\n", unknown.c_str());
        error(err);
    }
    params.channelCount = 2;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = LATENCY;
    params.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    err = Pa_OpenStream(&stream, nullptr, &params, OUTRATE, PASSFRAMES, paClipOff, nullptr, nullptr);
    if (err != paNoError)
        error(err);
    err = Pa_StartStream(stream);
    if (err != paNoError)
        error(err);

    static Paula chip;
    static ModPlayer player(&chip, mod, SoundOptions(), module.Format.Rules);

    std::fputs("\x1b[H\x1b[J", stdout);
    std::puts("Quarnel");
    // The title is the module's own bytes: shown, never obeyed by the terminal.
    std::printf("currently playing: %s\n", SanitizeText(player.Name, TITLEBYTES).c_str());
    std::printf("Playing for %d seconds.\n", ANNOUNCEDSECONDS);
    std::puts("^C to stop");
    std::fflush(stdout);

    for (int pass = 0; pass < PASSES; pass++) {
        ModPlayer::RenderProxy(&player, buffer, PASSFRAMES);
        err = Pa_WriteStream(stream, buffer, PASSFRAMES);
        // One late pass must not end a sixteen-minute run.
        if (err != paNoError && err != paOutputUnderflowed)
            error(err);
    }

    err = Pa_StopStream(stream);
    if (err != paNoError)
        error(err);
    Pa_Sleep(CLOSINGPAUSEMS);
    err = Pa_CloseStream(stream);
    if (err != paNoError)
        error(err);
    Pa_Terminate();
    std::puts("Bye bye!.");
    return err;
}
