// The keys quarnel-play reads from a terminal in raw mode, decoded from the
// bytes the terminal sends: plain characters, and the escape sequences of the
// arrow keys.
#pragma once

#include <cstddef>

enum class Key {
    None,      // bytes that are no key quarnel-play knows (swallowed whole)
    Pause,     // space
    Quit,      // q, Q, or Esc alone
    Next,      // n, N, Enter
    Previous,  // p, P
    Left,      // left arrow
    Right,     // right arrow
    Up,        // up arrow
    Down,      // down arrow
    Mute,      // 1 .. 9, 0: see DecodedKey::Channel
    Filter,    // f, F
    Led,       // l
    Loop,      // L: play the module endlessly, or not
    SeekBack,  // ,: 10 s back
    SeekOn,    // .: 10 s on
    SubsongBack,  // <
    SubsongOn,    // >
    MuteNumber,   // m: the channel number follows in digits
    UnmuteAll,    // !
    GainUp,    // +, =
    GainDown,  // -, _
    Help,      // h, H, ?
    Samples,   // i, I
};

struct DecodedKey {
    Key What = Key::None;
    int Channel = 0;           // Mute: the channel, 0 .. 9 (key 1 is channel 0, key 0 channel 9)
    std::size_t Consumed = 0;  // bytes of the input it took; 0: more bytes are needed
};

// Decodes the key at the start of bytes[0 .. count - 1]. A lone Esc, and an
// escape sequence cut short, can only be told apart by what follows: with
// more = true such input needs more bytes (Consumed 0); with more = false
// (nothing else arrived in time) Esc alone is Quit and the rest is swallowed.
DecodedKey DecodeKey(const unsigned char* bytes, std::size_t count, bool more);
