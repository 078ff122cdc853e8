/*
 * Turns the argument list into a PlayOptions and supplies the help text. ParsePlayOptions starts
 * from the library's default settings, then gives ScanArgs a set of handlers that tell flags from
 * options with a value, map short letters to long names, and store what was given. Sound options
 * gather in a separate SoundOptions and reach the settings after the scan, while loops and subsong
 * are written there directly.
 */
#include "app/play/options.h"

#include "app/args.h"
#include "app/soundoptions.h"

// The key limits are typed by hand: 3 s, 10 seconds and 1 dB repeat RESTARTSECONDS, SEEKSECONDS
// and GAINSTEP in main.cpp, so change them together.
std::string PlayHelp()
{
    return "Usage: quarnel-play [OPTION]... MODULE...\n"
           "Plays Amiga MOD modules through the emulated Paula sound chip, one after the\n"
           "other, each once through, with a status line and keys on a terminal.\n"
           "\n"
           "Options:\n"
           "  -l, --loops N     play each module N times through, 1 to 100 (default 1)\n"
           "  --subsong N       play subsong N, counted from 0 (the default: the song from\n"
           "                    the first position); later ones start where no earlier\n"
           "                    song reaches\n"
           "  -z, --shuffle     play the modules in a random order\n"
           "  -r, --repeat      start the list again after its last module\n"
           "  --samples         show the sample names in each module's header\n" +
           SoundOptionsHelp() +
           "  --device NAME     play through the output device NAME, or number NAME, as\n"
           "                    --list-devices shows them (default: the audio system's\n"
           "                    default device, for ALSA its \"default\" device)\n"
           "  --list-devices    show the output devices and exit\n"
           "  -h, --help        show this help and exit\n"
           "  -V, --version     show the version and exit\n"
           "\n"
           "Keys (read from the terminal, also when standard input is none): space pause,\n"
           "q or Esc quit, n or Enter next module, p previous module (or the start of this\n"
           "one after 3 s), left and right one song position, , and . 10 seconds back and\n"
           "on, < and > the subsong before and after, L play this module endlessly (or\n"
           "not), 1-9 and 0 mute channels 1-10, m and a number (then Enter) any channel,\n"
           "! unmute all, f filter, l LED, + and - gain by 1 dB, i sample names, h keys.\n"
           "\n"
           "The exit status is 0 when every module played, 1 otherwise; Ctrl-C and the\n"
           "other ending signals end it by that signal (the shell shows 130 for Ctrl-C).\n";
}

bool ParsePlayOptions(int argc, char** argv, PlayOptions& options, std::string& error)
{
    quarnel_default_settings(&options.Settings);
    // Taken after the defaults are filled in, so a sound option that is not given starts from the
    // library's value.
    SoundOptions sound = SoundOptionsOf(options.Settings);
    ArgHandlers handlers;
    handlers.IsFlag = [](const std::string& name) {
        return name == "--shuffle" || name == "--repeat" || name == "--samples" || name == "--help" ||
               name == "--version" || name == "--list-devices";
    };
    handlers.IsValued = [](const std::string& name) {
        return name == "--loops" || name == "--subsong" || name == "--device" || IsSoundOption(name);
    };
    handlers.Short = [](char letter) {
        return letter == 'l' ? "--loops" : letter == 'r' ? "--repeat" : letter == 'z' ? "--shuffle"
                                                                                     : HelpAndVersionLetters(letter);
    };
    handlers.Positional = [&](const std::string& arg) { options.Modules.push_back(arg); };
    handlers.Take = [&](const std::string& name, const std::string& value, std::string& error) {
        if (handlers.IsFlag(name)) {
            // A name without a test of its own falls through to ListDevices, so a flag added to
            // IsFlag needs its own arm here too.
            bool& flag = name == "--shuffle" ? options.Shuffle
                       : name == "--repeat"  ? options.Repeat
                       : name == "--samples" ? options.Samples
                       : name == "--help"    ? options.Help
                       : name == "--version" ? options.Version
                                             : options.ListDevices;
            flag = true;
            return true;
        }
        if (name == "--device") {
            options.Device = value;
            return true;
        }
        // The range starts at 1 because main uses a loops value of 0 for endless play.
        if (name == "--loops")
            return ParseWhole(name, value, 1, MAXLOOPS, options.Settings.loops, error);
        if (name == "--subsong")
            return ParseWhole(name, value, 0, MAXSUBSONG, options.Settings.subsong, error);
        // Whatever is left goes to the sound parser, so a new name in IsValued needs a branch
        // above this line.
        return ParseSoundOption(name, value, sound, error);
    };
    if (!ScanArgs(argc, argv, handlers, error))
        return false;
    // Must follow the scan: until here the sound values given exist in sound alone.
    SoundSettings(sound, options.Settings);
    // Tested before the module check, so that --help with no module succeeds.
    if (options.Help || options.Version || options.ListDevices)
        return true;
    if (options.Modules.empty()) {
        error = "no module given (see --help)";
        return false;
    }
    return true;
}
