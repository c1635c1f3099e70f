// Key translation for the host window: SDL's physical scancodes to the
// virtual-key codes, set-1 scan codes and extended flags that the engine's
// key handling was written against, and typed UTF-8 text to 16-bit units.
#include "host/window/HostWindow_Events.h"

#include <SDL.h>

#include <array>

namespace {

// Turns physical key positions into virtual-key codes and typed UTF-8 into 16-bit units. The key
// list is spread at compile time into a table indexed by scancode, which the scancode lookup reads
// directly. The layout lookup starts from that positional answer and replaces it when the active
// layout types a Latin letter, or listed punctuation on a letter key, there. Text decoding is
// independent of the tables: it takes one code point at a time and splits those above U+FFFF into
// two units. Nothing here changes after start-up, so calls can come in any order.
struct KeyInfo {
    uint8_t vk = 0;
    uint8_t scan = 0;
    bool extended = false;
};

// Each entry names its own scancode, so the order of the list does not matter. An entry that
// leaves out the third value gets extended = false from KeyInfo's default.
struct KeyEntry {
    int32_t scancode;
    KeyInfo info;
};

// Positions are those of a US keyboard; letters follow the active layout in
// the event translation, as they do on the desktop the games were made for.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_A, {'A', 0x1E}}, {SDL_SCANCODE_B, {'B', 0x30}}, {SDL_SCANCODE_C, {'C', 0x2E}},
    {SDL_SCANCODE_D, {'D', 0x20}}, {SDL_SCANCODE_E, {'E', 0x12}}, {SDL_SCANCODE_F, {'F', 0x21}},
    {SDL_SCANCODE_G, {'G', 0x22}}, {SDL_SCANCODE_H, {'H', 0x23}}, {SDL_SCANCODE_I, {'I', 0x17}},
    {SDL_SCANCODE_J, {'J', 0x24}}, {SDL_SCANCODE_K, {'K', 0x25}}, {SDL_SCANCODE_L, {'L', 0x26}},
    {SDL_SCANCODE_M, {'M', 0x32}}, {SDL_SCANCODE_N, {'N', 0x31}}, {SDL_SCANCODE_O, {'O', 0x18}},
    {SDL_SCANCODE_P, {'P', 0x19}}, {SDL_SCANCODE_Q, {'Q', 0x10}}, {SDL_SCANCODE_R, {'R', 0x13}},
    {SDL_SCANCODE_S, {'S', 0x1F}}, {SDL_SCANCODE_T, {'T', 0x14}}, {SDL_SCANCODE_U, {'U', 0x16}},
    {SDL_SCANCODE_V, {'V', 0x2F}}, {SDL_SCANCODE_W, {'W', 0x11}}, {SDL_SCANCODE_X, {'X', 0x2D}},
    {SDL_SCANCODE_Y, {'Y', 0x15}}, {SDL_SCANCODE_Z, {'Z', 0x2C}},
    {SDL_SCANCODE_1, {'1', 0x02}}, {SDL_SCANCODE_2, {'2', 0x03}}, {SDL_SCANCODE_3, {'3', 0x04}},
    {SDL_SCANCODE_4, {'4', 0x05}}, {SDL_SCANCODE_5, {'5', 0x06}}, {SDL_SCANCODE_6, {'6', 0x07}},
    {SDL_SCANCODE_7, {'7', 0x08}}, {SDL_SCANCODE_8, {'8', 0x09}}, {SDL_SCANCODE_9, {'9', 0x0A}},
    {SDL_SCANCODE_0, {'0', 0x0B}},
    {SDL_SCANCODE_RETURN, {13, 0x1C}}, {SDL_SCANCODE_ESCAPE, {27, 0x01}}, {SDL_SCANCODE_BACKSPACE, {8, 0x0E}},
    {SDL_SCANCODE_TAB, {9, 0x0F}}, {SDL_SCANCODE_SPACE, {32, 0x39}},
    {SDL_SCANCODE_MINUS, {189, 0x0C}}, {SDL_SCANCODE_EQUALS, {187, 0x0D}},
    {SDL_SCANCODE_LEFTBRACKET, {219, 0x1A}}, {SDL_SCANCODE_RIGHTBRACKET, {221, 0x1B}},
    {SDL_SCANCODE_BACKSLASH, {220, 0x2B}}, {SDL_SCANCODE_NONUSHASH, {220, 0x2B}},
    {SDL_SCANCODE_SEMICOLON, {186, 0x27}}, {SDL_SCANCODE_APOSTROPHE, {222, 0x28}},
    {SDL_SCANCODE_GRAVE, {192, 0x29}}, {SDL_SCANCODE_COMMA, {188, 0x33}}, {SDL_SCANCODE_PERIOD, {190, 0x34}},
    {SDL_SCANCODE_SLASH, {191, 0x35}}, {SDL_SCANCODE_NONUSBACKSLASH, {226, 0x56}},
    {SDL_SCANCODE_CAPSLOCK, {20, 0x3A}},
    {SDL_SCANCODE_F1, {112, 0x3B}}, {SDL_SCANCODE_F2, {113, 0x3C}}, {SDL_SCANCODE_F3, {114, 0x3D}},
    {SDL_SCANCODE_F4, {115, 0x3E}}, {SDL_SCANCODE_F5, {116, 0x3F}}, {SDL_SCANCODE_F6, {117, 0x40}},
    {SDL_SCANCODE_F7, {118, 0x41}}, {SDL_SCANCODE_F8, {119, 0x42}}, {SDL_SCANCODE_F9, {120, 0x43}},
    {SDL_SCANCODE_F10, {121, 0x44}}, {SDL_SCANCODE_F11, {122, 0x57}}, {SDL_SCANCODE_F12, {123, 0x58}},
    {SDL_SCANCODE_F13, {124, 0x64}}, {SDL_SCANCODE_F14, {125, 0x65}}, {SDL_SCANCODE_F15, {126, 0x66}},
    {SDL_SCANCODE_F16, {127, 0x67}}, {SDL_SCANCODE_F17, {128, 0x68}}, {SDL_SCANCODE_F18, {129, 0x69}},
    {SDL_SCANCODE_F19, {130, 0x6A}}, {SDL_SCANCODE_F20, {131, 0x6B}}, {SDL_SCANCODE_F21, {132, 0x6C}},
    {SDL_SCANCODE_F22, {133, 0x6D}}, {SDL_SCANCODE_F23, {134, 0x6E}}, {SDL_SCANCODE_F24, {135, 0x76}},
    {SDL_SCANCODE_PRINTSCREEN, {44, 0x37, true}}, {SDL_SCANCODE_SCROLLLOCK, {145, 0x46}},
    {SDL_SCANCODE_PAUSE, {19, 0x45}}, {SDL_SCANCODE_NUMLOCKCLEAR, {144, 0x45, true}},
    {SDL_SCANCODE_INSERT, {45, 0x52, true}}, {SDL_SCANCODE_DELETE, {46, 0x53, true}},
    {SDL_SCANCODE_HOME, {36, 0x47, true}}, {SDL_SCANCODE_END, {35, 0x4F, true}},
    {SDL_SCANCODE_PAGEUP, {33, 0x49, true}}, {SDL_SCANCODE_PAGEDOWN, {34, 0x51, true}},
    {SDL_SCANCODE_LEFT, {37, 0x4B, true}}, {SDL_SCANCODE_UP, {38, 0x48, true}},
    {SDL_SCANCODE_RIGHT, {39, 0x4D, true}}, {SDL_SCANCODE_DOWN, {40, 0x50, true}},
    {SDL_SCANCODE_KP_0, {96, 0x52}}, {SDL_SCANCODE_KP_1, {97, 0x4F}}, {SDL_SCANCODE_KP_2, {98, 0x50}},
    {SDL_SCANCODE_KP_3, {99, 0x51}}, {SDL_SCANCODE_KP_4, {100, 0x4B}}, {SDL_SCANCODE_KP_5, {101, 0x4C}},
    {SDL_SCANCODE_KP_6, {102, 0x4D}}, {SDL_SCANCODE_KP_7, {103, 0x47}}, {SDL_SCANCODE_KP_8, {104, 0x48}},
    {SDL_SCANCODE_KP_9, {105, 0x49}},
    {SDL_SCANCODE_KP_MULTIPLY, {106, 0x37}}, {SDL_SCANCODE_KP_PLUS, {107, 0x4E}},
    {SDL_SCANCODE_KP_MINUS, {109, 0x4A}}, {SDL_SCANCODE_KP_PERIOD, {110, 0x53}},
    {SDL_SCANCODE_KP_DIVIDE, {111, 0x35, true}}, {SDL_SCANCODE_KP_ENTER, {13, 0x1C, true}},
    {SDL_SCANCODE_LSHIFT, {16, 0x2A}}, {SDL_SCANCODE_RSHIFT, {16, 0x36}},
    {SDL_SCANCODE_LCTRL, {17, 0x1D}}, {SDL_SCANCODE_RCTRL, {17, 0x1D, true}},
    {SDL_SCANCODE_LALT, {18, 0x38}}, {SDL_SCANCODE_RALT, {18, 0x38, true}},
    {SDL_SCANCODE_LGUI, {91, 0x5B, true}}, {SDL_SCANCODE_RGUI, {92, 0x5C, true}},
    {SDL_SCANCODE_APPLICATION, {93, 0x5D, true}},
    {SDL_SCANCODE_MUTE, {173, 0x20, true}}, {SDL_SCANCODE_VOLUMEDOWN, {174, 0x2E, true}},
    {SDL_SCANCODE_VOLUMEUP, {175, 0x30, true}}, {SDL_SCANCODE_AUDIONEXT, {176, 0x19, true}},
    {SDL_SCANCODE_AUDIOPREV, {177, 0x10, true}}, {SDL_SCANCODE_AUDIOSTOP, {178, 0x24, true}},
    {SDL_SCANCODE_AUDIOPLAY, {179, 0x22, true}},
};

constexpr std::array<KeyInfo, SDL_NUM_SCANCODES> BuildTable() {
    std::array<KeyInfo, SDL_NUM_SCANCODES> table{};
    // Scancodes not listed keep vk 0, which callers read as "no such key". Should a scancode be
    // listed twice, the later entry wins.
    for (const KeyEntry& entry : kKeys) table[entry.scancode] = entry.info;
    return table;
}

// Being constexpr, the table is built by the compiler, so it is ready before any code runs and a
// scancode outside the array would not compile.
constexpr std::array<KeyInfo, SDL_NUM_SCANCODES> kTable = BuildTable();

// Punctuation keys by the character they type, for a letter position that
// types punctuation on the active layout.
int32_t PunctuationKey(int32_t character) {
    // The codes match those kKeys gives the same characters' US positions, so a key reports the
    // same code wherever the layout puts it. 0 tells the caller to fall back to the position.
    switch (character) {
        case ';': return 186;
        case '=': return 187;
        case ',': return 188;
        case '-': return 189;
        case '.': return 190;
        case '/': return 191;
        case '`': return 192;
        case '[': return 219;
        case '\\': return 220;
        case ']': return 221;
        case '\'': return 222;
        default: return 0;
    }
}

bool IsLetterKey(int32_t vk) { return vk >= 'A' && vk <= 'Z'; }

// These are the keys whose meaning may move with the layout. Digits are left out, so the top row
// keeps '0'..'9' even where the layout types other characters there; code 226 is out as well.
bool IsMainBlockKey(int32_t vk) { return IsLetterKey(vk) || (vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222); }

// Continuation bytes have 10 as their top two bits, that is 0x80..0xBF.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One code point from valid UTF-8 at text (not at its end); U+FFFD for a
// malformed sequence, of which only the well-formed start is consumed.
uint32_t DecodeOne(const unsigned char*& p) {
    // The lead byte is consumed before any check, so each call moves forward by at least one byte
    // and the caller's loop must end.
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int32_t more = 0;
    uint32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 are not accepted: they could only encode values below 0x80, which belong in
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        code = lead & 0x0Fu;
        // After 0xE0 a second byte below 0xA0 would spell a value under 0x800 in three bytes, an
        // overlong form.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        code = lead & 0x07u;
        // Same rule for four bytes: after 0xF0 a second byte below 0x90 would give a value under
        // 0x10000.
        if (lead == 0xF0) low = 0x90;
        // Above 0x8F the value would pass U+10FFFF, the last code point, and could not be written
        // as a surrogate pair.
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte or an impossible lead costs one byte and gives one replacement
        // character.
        return 0xFFFD;
    }
    for (int32_t i = 0; i < more; ++i) {
        const unsigned char c = *p;
        const bool ok = i == 0 ? (c >= low && c <= high) : IsContinuation(c);
        // The offending byte is not consumed, so it starts the next character: E2 82 41 gives
        // U+FFFD and then 'A'.
        if (!ok) return 0xFFFD;  // the terminator is never a continuation byte
        // Each continuation byte adds six bits. E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
        code = (code << 6) | (c & 0x3Fu);
        ++p;
    }
    return code;
}

}  // namespace

int32_t HostWindow_TranslateScancode(int32_t sdlScancode, bool* extended, uint32_t* scanCode) {
    KeyInfo info;
    // An out-of-range scancode leaves info at its defaults, so the answer is 0, not extended, scan
    // code 0. Either output pointer may be null.
    if (sdlScancode >= 0 && sdlScancode < SDL_NUM_SCANCODES) info = kTable[static_cast<size_t>(sdlScancode)];
    if (extended != nullptr) *extended = info.extended;
    if (scanCode != nullptr) *scanCode = info.scan;
    return info.vk;
}

int32_t HostWindow_LayoutKey(int32_t sdlScancode, int32_t sdlKeycode) {
    const int32_t vk = HostWindow_TranslateScancode(sdlScancode, nullptr, nullptr);
    if (!IsMainBlockKey(vk)) return vk;
    // SDL keycodes for letters are lower case, virtual keys upper case. On a French layout the US
    // Q position types 'a' (97) and reports 65, 'A'. Punctuation positions pass here too: the US
    // semicolon position types 'm' there and reports 'M'.
    if (sdlKeycode >= 'a' && sdlKeycode <= 'z') return sdlKeycode - 'a' + 'A';
    // A letter position typing punctuation (the M of a French keyboard types
    // a comma) reports the punctuation key; other keys keep their position.
    if (IsLetterKey(vk)) {
        const int32_t punctuation = PunctuationKey(sdlKeycode);
        if (punctuation != 0) return punctuation;
    }
    // A letter position typing neither a Latin letter nor listed punctuation, as on a Cyrillic
    // layout, still reports its US letter instead of no key.
    return vk;
}

int32_t HostWindow_DecodeText(const char* utf8, uint16_t* out, int32_t capacity) {
    if (utf8 == nullptr || out == nullptr) return 0;
    int32_t count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        const uint32_t code = DecodeOne(p);
        const int32_t units = code >= 0x10000 ? 2 : 1;
        // Decoding stops here and does not look for a shorter character further on, so the output
        // is always an unbroken start of the text. The units are not terminated; the caller must
        // use the returned count.
        if (count + units > capacity) break;  // never half a pair
        if (units == 2) {
            // The 20 bits left after subtracting 0x10000 are split ten and ten. U+1F600 leaves
            // 0xF600, giving 0xD83D and then 0xDE00.
            out[count++] = static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[count++] = static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[count++] = static_cast<uint16_t>(code);
        }
    }
    return count;
}
