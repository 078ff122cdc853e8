#include "app/play/keys.h"

namespace {

constexpr unsigned char ESC = 0x1b;

// An escape sequence's end: CSI (ESC [) sequences run through parameter and
// intermediate bytes to a final byte 0x40 .. 0x7E; SS3 (ESC O) ones are one
// byte. Arrows end in A, B, C or D either way, with or without modifiers.
Key ArrowKey(unsigned char final)
{
    switch (final) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    default: return Key::None;
    }
}

Key PlainKey(unsigned char c, int& channel)
{
    if (c >= '1' && c <= '9') {
        channel = c - '1';
        return Key::Mute;
    }
    switch (c) {
    case '0': channel = 9; return Key::Mute;
    case ' ': return Key::Pause;
    case 'q': case 'Q': return Key::Quit;
    case 'n': case 'N': case '\r': case '\n': return Key::Next;
    case 'p': case 'P': return Key::Previous;
    case 'f': case 'F': return Key::Filter;
    case 'l': return Key::Led;
    case 'L': return Key::Loop;
    case ',': return Key::SeekBack;
    case '.': return Key::SeekOn;
    case '<': return Key::SubsongBack;
    case '>': return Key::SubsongOn;
    case 'm': case 'M': return Key::MuteNumber;
    case '!': return Key::UnmuteAll;
    case '+': case '=': return Key::GainUp;
    case '-': case '_': return Key::GainDown;
    case 'h': case 'H': case '?': return Key::Help;
    case 'i': case 'I': return Key::Samples;
    default: return Key::None;
    }
}

}  // namespace

DecodedKey DecodeKey(const unsigned char* bytes, std::size_t count, bool more)
{
    DecodedKey key;
    if (count == 0)
        return key;
    if (bytes[0] != ESC) {
        key.What = PlainKey(bytes[0], key.Channel);
        key.Consumed = 1;
        return key;
    }
    if (count == 1) {
        if (!more) {
            key.What = Key::Quit;
            key.Consumed = 1;
        }
        return key;
    }
    if (bytes[1] == 'O') {
        if (count < 3) {
            key.Consumed = more ? 0 : count;
            return key;
        }
        key.What = ArrowKey(bytes[2]);
        key.Consumed = 3;
        return key;
    }
    if (bytes[1] != '[') {
        // Esc, then another key pressed at once: the Esc counts alone.
        key.What = Key::Quit;
        key.Consumed = 1;
        return key;
    }
    for (std::size_t i = 2; i < count; i++) {
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7e) {
            key.What = ArrowKey(bytes[i]);
            key.Consumed = i + 1;
            return key;
        }
        if (bytes[i] < 0x20 || bytes[i] > 0x3f) {
            // Not a sequence after all: swallow what was read of it.
            key.Consumed = i;
            return key;
        }
    }
    key.Consumed = more ? 0 : count;
    return key;
}
