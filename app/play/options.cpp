#include "app/play/options.h"

#include <cerrno>
#include <cstdlib>

#include "app/soundoptions.h"

namespace {

constexpr long MAXLOOPS = 100;
// Subsongs start at distinct song positions, of which there are 128.
constexpr long MAXSUBSONG = 127;

// A whole number made of digits only, min .. max.
bool ParseCount(const std::string& text, long min, long max, int& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < min || v > max)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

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
    SoundOptions sound;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.compare(0, 2, "--") != 0) {
            options.Modules.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (name == "--shuffle" || name == "--repeat" || name == "--samples" || name == "--help" ||
            name == "--version") {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            bool& flag = name == "--shuffle" ? options.Shuffle
                       : name == "--repeat"  ? options.Repeat
                       : name == "--samples" ? options.Samples
                       : name == "--help"    ? options.Help
                                             : options.Version;
            flag = true;
            continue;
        }
        if (name != "--loops" && name != "--subsong" && !IsSoundOption(name)) {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
        std::string value;
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        else {
            error = name + " needs a value";
            return false;
        }
        if (name == "--loops") {
            if (!ParseCount(value, 1, MAXLOOPS, options.Settings.loops)) {
                error = "--loops " + value + ": give a whole number from 1 to " + std::to_string(MAXLOOPS);
                return false;
            }
        } else if (name == "--subsong") {
            if (!ParseCount(value, 0, MAXSUBSONG, options.Settings.subsong)) {
                error = "--subsong " + value + ": give a whole number from 0 to " + std::to_string(MAXSUBSONG);
                return false;
            }
        } else if (!ParseSoundOption(name, value, sound, error)) {
            return false;
        }
    }
    SoundSettings(sound, options.Settings);
    if (options.Help || options.Version)
        return true;
    if (options.Modules.empty()) {
        error = "no module given (see --help)";
        return false;
    }
    return true;
}
