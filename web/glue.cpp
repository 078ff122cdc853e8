// What the JavaScript side cannot take from the header itself: where each
// field of the structures it fills and reads lies, whatever fields later
// versions append; and how much of the heap is in use, to show that a closed
// module leaves nothing behind.
#include <malloc.h>

#include <cstddef>

#include "include/quarnel/quarnel.h"

namespace {

// In the order of the names web/api.js gives them (SETTING_FIELDS, STATUS_FIELDS).
constexpr std::size_t SETTINGS[] = {
    offsetof(quarnel_settings, loops),   offsetof(quarnel_settings, separation), offsetof(quarnel_settings, clock),
    offsetof(quarnel_settings, rate),    offsetof(quarnel_settings, filter),     offsetof(quarnel_settings, led),
    offsetof(quarnel_settings, gain_db), offsetof(quarnel_settings, subsong),    offsetof(quarnel_settings, threads),
    offsetof(quarnel_settings, engine),
};
constexpr std::size_t STATUS[] = {
    offsetof(quarnel_status, position), offsetof(quarnel_status, pattern), offsetof(quarnel_status, row),
    offsetof(quarnel_status, tick),     offsetof(quarnel_status, speed),   offsetof(quarnel_status, tempo),
    offsetof(quarnel_status, subsong),  offsetof(quarnel_status, led),     offsetof(quarnel_status, seconds),
    offsetof(quarnel_status, channels), offsetof(quarnel_status, volumes),
};

template <std::size_t N>
int Offset(const std::size_t (&offsets)[N], int field)
{
    return field >= 0 && field < static_cast<int>(N) ? static_cast<int>(offsets[field]) : -1;
}

}  // namespace

extern "C" {

size_t quarnel_web_settings_size(void) { return sizeof(quarnel_settings); }
// The byte offset of a field, or -1 past the last.
int quarnel_web_settings_field(int field) { return Offset(SETTINGS, field); }

size_t quarnel_web_status_size(void) { return sizeof(quarnel_status); }
int quarnel_web_status_field(int field) { return Offset(STATUS, field); }

size_t quarnel_web_heap_in_use(void) { return mallinfo().uordblks; }

}
