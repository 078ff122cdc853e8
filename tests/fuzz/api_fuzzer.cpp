// Opens whatever bytes it is given through the C API, as a program embedding
// the library would: the last bytes choose the settings (some of them out of
// range), the rest is the module, so that module seeds stay modules. An open either fails with a one-line
// message or gives a module whose metadata, seeks, mutes and renders all hold
// up. Anything the sanitizers report, and any broken promise, is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/quarnel/quarnel.h"

namespace {

constexpr std::size_t SETTINGBYTES = 4;
constexpr std::size_t RENDERFRAMES = 3000;   // more than the longest tick, less than a row
constexpr int RENDERS = 4;

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

float Frames[2 * RENDERFRAMES];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < SETTINGBYTES)
        return 0;
    const std::size_t moduleBytes = size - SETTINGBYTES;
    const std::uint8_t* setting = data + moduleBytes;
    quarnel_settings s;
    quarnel_default_settings(&s);
    s.loops = setting[0] % 4;                    // 3 plays three playthroughs; 0 is endless
    s.subsong = setting[1] % 4;                  // often beyond the module's songs
    s.separation = (setting[2] - 128) / 100.0f;  // out of range past +-1
    s.threads = setting[3] % 2 ? 0 : 99;         // 99 is refused
    char error[128];
    std::memset(error, 0, sizeof error);
    quarnel_module* m = quarnel_open(data, moduleBytes, &s, error, sizeof error);
    if (!m) {
        Require(error[0] != 0, "a failed open says why");
        Require(std::strchr(error, '\n') == nullptr, "the reason is one line");
        return 0;
    }
    Require(quarnel_subsong_count(m) >= 1 && quarnel_subsong(m) < quarnel_subsong_count(m), "subsongs");
    Require(std::strlen(quarnel_title(m)) <= 2 * 20, "the title is at most 20 characters");
    for (int i = 0; i <= quarnel_sample_count(m) + 1; i++)
        Require(quarnel_sample_name(m, i) != nullptr, "every sample has a name");
    const int positions = quarnel_song_length(m) < 128 ? quarnel_song_length(m) : 128;
    for (int r = 0; r < RENDERS; r++) {
        const std::size_t got = quarnel_render(m, Frames, RENDERFRAMES);
        Require(got <= RENDERFRAMES, "no more frames than asked for");
        for (std::size_t i = 0; i < 2 * got; i++)
            Require(std::isfinite(Frames[i]), "finite output");
        Require(quarnel_get_row(m) >= 0 && quarnel_get_row(m) < 64, "row 0..63");
        quarnel_mute(m, r, r % 2);
        // Seeks land on the positions the data names, valid or not.
        const int pos = setting[r] % 130, row = setting[3 - r] % 66;
        const int sought = quarnel_seek(m, pos, row);
        Require(sought == ((pos < positions || pos == 0) && row < 64 ? 0 : -1), "a seek succeeds exactly in range");
    }
    quarnel_close(m);
    return 0;
}
