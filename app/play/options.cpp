#include "app/play/options.h"

#include "app/args.h"
#include "app/soundoptions.h"

std::string PlayHelp()
{
    return "Usage: quarnel-play [OPTION]... MODULE...\n"
           "Plays Amiga MOD modules through the emulated Paula sound chip, one after the\n"
           "other, each once through, with a status line and keys on a terminal.\n"
           "\n"
           "Options:\n"
           "  --loops N         play each module N times through, 1 to 100 (default 1)\n"
           "  --subsong N       play subsong N, counted from 0 (the default: the song from\n"
           "                    the first position); later ones start where no earlier\n"
           "                    song reaches\n"
           "  --shuffle         play the modules in a random order\n"
           "  --repeat          start the list again after its last module\n"
           "  --samples         show the sample names in each module's header\n" +
           SoundOptionsHelp() +
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Keys: space pause, q or Esc quit, n or Enter next module, p previous module\n"
           "(or the start of this one after 3 s), left and right one song position,\n"
           "1-9 and 0 mute channels 1-10, f filter, l LED, + and - gain by 1 dB,\n"
           "i sample names, h this list of keys.\n"
           "\n"
           "The exit status is 0 when every module played, 1 otherwise, 130 after Ctrl-C.\n";
}

bool ParsePlayOptions(int argc, char** argv, PlayOptions& options, std::string& error)
{
    quarnel_default_settings(&options.Settings);
    SoundOptions sound = SoundOptionsOf(options.Settings);
    ArgHandlers handlers;
    handlers.IsFlag = [](const std::string& name) {
        return name == "--shuffle" || name == "--repeat" || name == "--samples" || name == "--help" ||
               name == "--version";
    };
    handlers.IsValued = [](const std::string& name) {
        return name == "--loops" || name == "--subsong" || IsSoundOption(name);
    };
    handlers.Positional = [&](const std::string& arg) { options.Modules.push_back(arg); };
    handlers.Take = [&](const std::string& name, const std::string& value, std::string& error) {
        if (handlers.IsFlag(name)) {
            bool& flag = name == "--shuffle" ? options.Shuffle
                       : name == "--repeat"  ? options.Repeat
                       : name == "--samples" ? options.Samples
                       : name == "--help"    ? options.Help
                                             : options.Version;
            flag = true;
            return true;
        }
        if (name == "--loops")
            return ParseWhole(name, value, 1, MAXLOOPS, options.Settings.loops, error);
        if (name == "--subsong")
            return ParseWhole(name, value, 0, MAXSUBSONG, options.Settings.subsong, error);
        return ParseSoundOption(name, value, sound, error);
    };
    if (!ScanArgs(argc, argv, handlers, error))
        return false;
    SoundSettings(sound, options.Settings);
    if (options.Help || options.Version)
        return true;
    if (options.Modules.empty()) {
        error = "no module given (see --help)";
        return false;
    }
    return true;
}
