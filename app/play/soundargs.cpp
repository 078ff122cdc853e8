/*
 * Checks the text of a sound option and stores it in the library's settings. ParsePlaySoundOption
 * picks a branch by name and reads the value through ParseNumber, ParseWord or, for the rate, a
 * digit check of its own. A refused value leaves the settings as they were and puts one line in
 * error.
 */
#include "app/play/soundargs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MINRATE = 8000;
constexpr int MAXRATE = 192000;
// Whole numbers, so that std::to_string gives -60 in the message and not -60.000000.
constexpr int MINGAINDB = -60;
constexpr int MAXGAINDB = 24;

// A decimal number, nothing before or after it.
bool ParseNumber(const std::string& text, double& value)
{
    // strtod would skip a leading blank by itself, so it is refused first.
    if (text.empty() || std::strchr(" \t\n", text[0]))
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as 3dB; isfinite refuses inf, nan and an overflow
    // such as 1e999. A nan must stop here, as it would pass the callers' range tests.
    return *end == 0 && std::isfinite(value);
}

// One of the words, as its index in the list.
bool ParseWord(const std::string& text, const char* const* words, int count, int& index)
{
    // Matches the exact spelling, and index stays untouched without a match, so callers may pass a
    // settings field directly.
    for (int i = 0; i < count; i++)
        if (text == words[i]) {
            index = i;
            return true;
        }
    return false;
}

// The place in each table is the value stored, so keep the enum's order, and the counts passed to
// ParseWord in step.
const char* const CLOCKS[] = {"model", "pal", "ntsc"};            // by enum quarnel_clock
const char* const FILTERS[] = {"none", "a500", "a1200"};          // by enum quarnel_filter
const char* const LEDS[] = {"default", "auto", "on", "off"};      // by enum quarnel_led

}  // namespace

bool IsPlaySoundOption(const std::string& name)
{
    return name == "--separation" || name == "--clock" || name == "--rate" || name == "--filter" ||
           name == "--led" || name == "--gain";
}

bool ParsePlaySoundOption(const std::string& name, const std::string& value, quarnel_settings& settings,
                          std::string& error)
{
    const std::string head = name + " " + value + ": ";
    double number = 0;
    if (name == "--separation") {
        if (!ParseNumber(value, number) || number < -1 || number > 1) {
            error = head + "give a number from -1 to 1";
            return false;
        }
        settings.separation = static_cast<float>(number);
    } else if (name == "--clock") {
        if (!ParseWord(value, CLOCKS, 3, settings.clock)) {
            error = head + "give model, pal or ntsc";
            return false;
        }
    } else if (name == "--rate") {
        // The length and digit tests come before atoi, which then sees at most 999999 and cannot
        // overflow. A sign is refused, while 044100 passes as 44100.
        if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(value.c_str()) < MINRATE || std::atoi(value.c_str()) > MAXRATE) {
            error = head + "give a whole number of frames per second from " + std::to_string(MINRATE) + " to " +
                    std::to_string(MAXRATE);
            return false;
        }
        settings.rate = std::atoi(value.c_str());
    } else if (name == "--filter") {
        if (!ParseWord(value, FILTERS, 3, settings.filter)) {
            error = head + "give none, a500 or a1200";
            return false;
        }
    } else if (name == "--led") {
        int led = 0;
        // The word default holds its place in LEDS but is refused as a value; the local led keeps
        // it out of the settings.
        if (!ParseWord(value, LEDS, 4, led) || led == QUARNEL_LED_DEFAULT) {
            error = head + "give auto, on or off";
            return false;
        }
        settings.led = led;
    } else {
        // Takes any name not matched above, so callers should ask IsPlaySoundOption first.
        if (!ParseNumber(value, number) || number < MINGAINDB || number > MAXGAINDB) {
            error = head + "give a number of dB from " + std::to_string(MINGAINDB) + " to " +
                    std::to_string(MAXGAINDB);
            return false;
        }
        settings.gain_db = static_cast<float>(number);
    }
    return true;
}

// The ranges repeat the constants above by hand.
std::string PlaySoundOptionsHelp()
{
    return "  --separation X    stereo separation from -1 (swapped) through 0 (mono) to 1\n"
           "                    (hard left and right); the player's is 0.5\n"
           "  --clock C         the machine's clock: model (the default), pal or ntsc\n"
           "  --rate HZ         output frames per second, 8000 to 192000 (default 48000)\n"
           "  --filter F        the analogue output stage: none (the default), a500 or a1200\n"
           "  --led L           the LED filter: auto follows the module, on and off hold it;\n"
           "                    auto with a500 and a1200, off with none\n"
           "  --gain DB         gain after the analogue stage, -60 to 24 dB (default 0)\n";
}
