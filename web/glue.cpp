// What the JavaScript side cannot take from the header itself: where each
// field of the settings lies, so that it can fill the structure the library
// reads, whatever fields later versions append; and how much of the heap is
// in use, to show that a closed module leaves nothing behind.
#include <malloc.h>

#include <cstddef>

#include "include/quarnel/quarnel.h"

namespace {

// In the order of the field names JavaScript gives to quarnel_web_settings_field.
constexpr std::size_t OFFSETS[] = {
    offsetof(quarnel_settings, loops),   offsetof(quarnel_settings, separation), offsetof(quarnel_settings, clock),
    offsetof(quarnel_settings, rate),    offsetof(quarnel_settings, filter),     offsetof(quarnel_settings, led),
    offsetof(quarnel_settings, gain_db), offsetof(quarnel_settings, subsong),    offsetof(quarnel_settings, threads),
};
constexpr int FIELDS = sizeof OFFSETS / sizeof OFFSETS[0];

}  // namespace

extern "C" {

size_t quarnel_web_settings_size(void) { return sizeof(quarnel_settings); }

// The byte offset of field number `field` (see OFFSETS), or -1 past the last.
int quarnel_web_settings_field(int field)
{
    return field >= 0 && field < FIELDS ? static_cast<int>(OFFSETS[field]) : -1;
}

size_t quarnel_web_heap_in_use(void) { return mallinfo().uordblks; }

}
