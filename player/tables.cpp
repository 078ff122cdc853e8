#include "player/modplayer.h"

// The Amiga periods of five octaves, C-1 at index 1 to B-5 at 60; 0 = no note.
const std::int32_t ModPlayer::BasePTable[BASENOTES] = {
    0,
    1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907,
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
    107, 101, 95, 90, 85, 80, 76, 71, 67, 64, 60, 57,
};

std::int32_t ModPlayer::PTable[FINETUNES * PTABLECOLS];
// Half a cycle of the sine ProTracker's vibrato and tremolo swing by.
const std::uint8_t ModPlayer::HalfSine[VIBSTEPS / 2] = {
    0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24,
};

// Column 0 of the finetuned table: 1712 one semitone lower, so that a note
// reading column 0 still sounds instead of getting period 0.
constexpr int BELOWLOWEST = 1814;
// Finetune steps per octave: sixteen per semitone.
constexpr float STEPSPEROCTAVE = 192.0f;

namespace {

void FillTables()
{
    for (int f = 0; f < FINETUNES; f++) {
        const int e = f < 8 ? -f : FINETUNES - f;  // minus the row's signed finetune
        const float factor = sFPow(2.0f, static_cast<float>(e) / STEPSPEROCTAVE);
        for (int j = 0; j < PTABLECOLS; j++) {
            const int base = j == 0 ? BELOWLOWEST : ModPlayer::BasePTable[j];
            ModPlayer::PTable[f * PTABLECOLS + j] = static_cast<int>(0.5f + static_cast<float>(base) * factor);
        }
    }
}

}  // namespace

void ModPlayer::BuildTables()
{
    // The first player of the process fills the tables, on whichever thread
    // it is built; players built at the same time on other threads wait for
    // it, and from then on the tables are only read.
    static const bool built = (FillTables(), true);
    static_cast<void>(built);
}
