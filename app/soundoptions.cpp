/*
 * Turns the text of sound options into fields of a SoundOptions, and carries such a structure to
 * and from the C library's settings. IsSoundOption must accept a name before ParseSoundOption gets
 * it, because the parser does not reject unknown names. Each call handles one option and writes
 * one field, so a caller can start from SoundOptionsOf, apply options in turn, and hand the result
 * to SoundSettings. A refused value leaves the options as they were and puts a message in error.
 * No state is kept between calls.
 */
#include "app/soundoptions.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "app/args.h"

namespace {

// Leaves rate alone unless the whole text is accepted, so callers can pass the live field
// directly.
bool ParseRate(const std::string& text, int& rate)
{
    // Digits alone are let through because strtol would also take leading blanks and a sign, and
    // would stop quietly at trailing text such as the k of 48k. Six digits give at most 999999,
    // which fits a long everywhere, so overflow needs no check.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < MINOUTRATE || v > MAXOUTRATE)
        return false;
    rate = static_cast<int>(v);
    return true;
}

// One of a few words, each naming a value.
template <class T>
bool ParseWord(const std::string& text, std::initializer_list<std::pair<const char*, T>> words, T& value)
{
    for (const auto& [word, meaning] : words) {
        if (text == word) {
            value = meaning;
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsSoundOption(const std::string& name)
{
    // A name added here needs its own branch in ParseSoundOption, or its value would be taken as a
    // gain.
    return name == "--separation" || name == "--clock" || name == "--rate" || name == "--filter" || name == "--led" ||
           name == "--gain" || name == "--engine";
}

bool ParseSoundOption(const std::string& name, const std::string& value, SoundOptions& options, std::string& error)
{
    // Starts each message with the option as typed: --led with dim gives "--led dim: give auto, on
    // or off".
    const std::string head = name + " " + value + ": ";
    if (name == "--separation") {
        double separation = 0;
        // The range is checked in double, before the value is narrowed to float; both ends are
        // allowed.
        if (!ParseDecimal(value, separation) || separation < -1 || separation > 1) {
            error = head + "give a number from -1 to 1";
            return false;
        }
        options.Separation = static_cast<float>(separation);
    } else if (name == "--clock") {
        if (!ParseWord(value, {{"model", Clock::Model}, {"pal", Clock::Pal}, {"ntsc", Clock::Ntsc}}, options.Clock)) {
            error = head + "give model, pal or ntsc";
            return false;
        }
    } else if (name == "--rate") {
        if (!ParseRate(value, options.Rate)) {
            error = head + "give a whole number of frames per second from " + std::to_string(MINOUTRATE) + " to " +
                    std::to_string(MAXOUTRATE);
            return false;
        }
    } else if (name == "--filter") {
        if (!ParseWord(value, {{"none", AnalogFilter::None}, {"a500", AnalogFilter::A500}, {"a1200", AnalogFilter::A1200}},
                       options.Filter)) {
            error = head + "give none, a500 or a1200";
            return false;
        }
    } else if (name == "--led") {
        if (!ParseWord(value, {{"auto", Led::Auto}, {"on", Led::On}, {"off", Led::Off}}, options.Led)) {
            error = head + "give auto, on or off";
            return false;
        }
    } else if (name == "--engine") {
        if (!ParseWord(value, {{"exact", PaulaEngine::Exact}, {"steps", PaulaEngine::Steps}}, options.Engine)) {
            error = head + "give exact or steps";
            return false;
        }
    } else {
        double db = 0;
        if (!ParseDecimal(value, db) || db < MINGAINDB || db > MAXGAINDB) {
            // The casts keep to_string from printing six decimals; the check above uses the limits
            // uncast.
            error = head + "give a number of dB from " + std::to_string(static_cast<int>(MINGAINDB)) + " to " +
                    std::to_string(static_cast<int>(MAXGAINDB));
            return false;
        }
        options.GainDb = static_cast<float>(db);
    }
    return true;
}

std::string SoundOptionsHelp()
{
    // The numeric limits come from the constants the parser checks, so the two agree; the words
    // are spelled out here and must be kept in step with the parser's lists by hand.
    return std::string() +
           "  --separation X    stereo separation from -1 (swapped) through 0 (mono) to 1\n"
           "                    (hard left and right); the player's is 0.5\n"
           "  --clock C         the machine's clock: pal (3,546,895 Hz, the default) or\n"
           "                    ntsc (3,579,545 Hz), which play stored periods as stored,\n"
           "                    or model (3.74 MHz, each note one table step down:\n"
           "                    quarnel's own sound)\n"
           "  --rate HZ         output frames per second, " + std::to_string(MINOUTRATE) + " to " +
           std::to_string(MAXOUTRATE) + " (default " + std::to_string(OUTRATE) + ")\n"
           "  --filter F        the analogue output stage: none (the default), a500 (a\n"
           "                    4.4 kHz low-pass) or a1200 (a 34 kHz low-pass, where the\n"
           "                    rate carries it); both with a 5 Hz high-pass\n"
           "  --led L           the LED filter (3.1 kHz): auto follows the module's E0x,\n"
           "                    on and off hold it; auto with a500 and a1200, off with none\n"
           "  --gain DB         gain after the analogue stage, " + std::to_string(static_cast<int>(MINGAINDB)) +
           " to " + std::to_string(static_cast<int>(MAXGAINDB)) + " dB (default 0)\n"
           "  --engine E        how the chip's output is filtered: exact (the default,\n"
           "                    every tap times every tick) or steps (the same filter\n"
           "                    from the voices' steps: faster, within -110 dB of exact)\n";
}

SoundOptions SoundOptionsOf(const quarnel_settings& settings)
{
    SoundOptions sound;
    sound.Separation = settings.separation;
    // The casts carry the bare number across, so reordering either enumeration would silently
    // change the meaning.
    sound.Clock = static_cast<Clock>(settings.clock);
    sound.Rate = settings.rate;
    sound.Filter = static_cast<AnalogFilter>(settings.filter);
    sound.Led = static_cast<Led>(settings.led);
    sound.GainDb = settings.gain_db;
    return sound;
}

// Overwrites the sound fields only; others, such as loops and threads, stay as the caller set
// them.
void SoundSettings(const SoundOptions& sound, quarnel_settings& settings)
{
    settings.separation = sound.Separation;
    settings.clock = static_cast<int>(sound.Clock);
    settings.rate = sound.Rate;
    settings.filter = static_cast<int>(sound.Filter);
    settings.led = static_cast<int>(sound.Led);
    settings.gain_db = sound.GainDb;
    settings.engine = static_cast<int>(sound.Engine);
}
