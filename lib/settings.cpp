/*
 * Fills in, checks and converts the settings a caller hands over. The structure carries its own
 * size, so defaults are laid down first and the caller's bytes are copied over them only as far as
 * that size reaches. The merged copy is then checked field by field, and only an accepted copy
 * should go on to the conversion into the core's sound options, which casts without checking.
 */
#include "lib/settings.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The first version's structure ends with its last field, threads.
constexpr std::size_t FIRSTSIZE = offsetof(quarnel_settings, threads) + sizeof(int);

constexpr int MAXTHREADS = QUARNEL_MAX_THREADS;

bool Within(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

extern "C" void quarnel_init_settings(quarnel_settings* s, size_t size)
{
    // Below this size not even the size field fits, so nothing is written.
    if (!s || size < sizeof s->size)
        return;
    quarnel_settings d;
    std::memset(&d, 0, sizeof d);
    // The caller's size, not this structure's: ReadSettings later reads it to know how many bytes
    // it may copy.
    d.size = size;
    d.loops = 1;
    d.separation = DEFAULTSEPARATION;
    // The real machines' clock; quarnel's own model is asked for by name.
    d.clock = QUARNEL_CLOCK_PAL;
    d.rate = OUTRATE;
    d.filter = QUARNEL_FILTER_NONE;
    d.led = QUARNEL_LED_DEFAULT;
    d.gain_db = 0.0f;
    d.subsong = 0;
    d.threads = 0;
    d.engine = QUARNEL_ENGINE_EXACT;
    // Copies the shorter of the two, so a smaller structure is not written past its end and the
    // tail of a larger one stays untouched.
    std::memcpy(s, &d, size < sizeof d ? size : sizeof d);
}

extern "C" void quarnel_default_settings(quarnel_settings* s) { quarnel_init_settings(s, sizeof *s); }

// The result is whether error is still empty, so it must be empty on entry. out is overwritten
// even on failure.
bool ReadSettings(const quarnel_settings* given, quarnel_settings& out, std::string& error)
{
    // A null given keeps these defaults, as do fields past the end of a shorter structure.
    quarnel_init_settings(&out, sizeof out);
    if (given) {
        if (given->size < FIRSTSIZE || given->size > sizeof out) {
            const std::string range = FIRSTSIZE == sizeof out ? "exactly " + std::to_string(sizeof out)
                                                              : std::to_string(FIRSTSIZE) + " to " + std::to_string(sizeof out);
            error = "the settings' size " + std::to_string(given->size) + " is not one this library knows: it takes " +
                    range + " bytes, as quarnel_default_settings sets it";
            return false;
        }
        std::memcpy(&out, given, given->size);
        out.size = sizeof out;
    }
    // The first failure decides the message. The float tests are negated ranges so that NaN, which
    // fails both comparisons, is refused. A subsong too high passes here; Open refuses it once the
    // subsongs are counted.
    if (!Within(out.loops, 0, MAXPLAYTHROUGHS))
        error = "loops must be 0 (endless) or 1 to " + std::to_string(MAXPLAYTHROUGHS);
    else if (!(out.separation >= -1.0f && out.separation <= 1.0f))
        error = "the separation must be a number from -1 to 1";
    else if (!Within(out.clock, QUARNEL_CLOCK_MODEL, QUARNEL_CLOCK_NTSC))
        error = "unknown clock " + std::to_string(out.clock);
    else if (!Within(out.rate, MINOUTRATE, MAXOUTRATE))
        error = "the rate must be " + std::to_string(MINOUTRATE) + " to " + std::to_string(MAXOUTRATE) + " frames per second";
    else if (!Within(out.filter, QUARNEL_FILTER_NONE, QUARNEL_FILTER_A1200))
        error = "unknown filter " + std::to_string(out.filter);
    else if (!Within(out.led, QUARNEL_LED_DEFAULT, QUARNEL_LED_OFF))
        error = "unknown LED setting " + std::to_string(out.led);
    else if (!(out.gain_db >= MINGAINDB && out.gain_db <= MAXGAINDB))
        error = "the gain must be a number of dB from " + std::to_string(static_cast<int>(MINGAINDB)) + " to " + std::to_string(static_cast<int>(MAXGAINDB));
    else if (out.subsong < 0)
        error = "the subsong must not be negative";
    else if (!Within(out.threads, 0, MAXTHREADS))
        error = "threads must be 0 (automatic) or 1 to " + std::to_string(MAXTHREADS);
    else if (!Within(out.engine, QUARNEL_ENGINE_EXACT, QUARNEL_ENGINE_STEPS))
        error = "unknown engine " + std::to_string(out.engine);
    return error.empty();
}

// The C enumerations list their values in the order of the core's.
SoundOptions SoundOf(const quarnel_settings& settings)
{
    // Loops, subsong and threads stay behind: the module itself acts on them.
    SoundOptions sound;
    sound.Clock = static_cast<Clock>(settings.clock);
    sound.Rate = settings.rate;
    sound.Filter = static_cast<AnalogFilter>(settings.filter);
    sound.Led = static_cast<Led>(settings.led);
    sound.GainDb = settings.gain_db;
    sound.Separation = settings.separation;
    sound.Engine = static_cast<PaulaEngine>(settings.engine);
    return sound;
}

void ApplySoundSettings(const quarnel_settings& settings, ModPlayer& player)
{
    player.SetSound(SoundOf(settings));
}
