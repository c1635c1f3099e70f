// The host window: key translation, typed text, SDL events to host events,
// and the pump with its scripted queue under the offscreen video driver.
#include "host/window/HostWindow.h"
#include "host/window/HostWindow_State.h"
#include "host/window/HostWindow_Events.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns an event into a short text, so that whole sequences can be compared as lists of strings.
// The flags follow in the fixed order ext, rep, sys, which the expected strings rely on: a held
// Enter with Alt is \"down 13 s1C rep sys\". Mouse buttons show their number but not their
// position.
std::string Describe(const HostEvent& e) {
    char text[96];
    switch (e.kind) {
        case HOST_EVENT_KEY_DOWN:
        case HOST_EVENT_KEY_UP:
            std::snprintf(text, sizeof(text), "%s %d s%02X%s%s%s", e.kind == HOST_EVENT_KEY_DOWN ? "down" : "up",
                          e.key, e.scanCode, e.extended ? " ext" : "", e.repeat ? " rep" : "",
                          e.system ? " sys" : "");
            return text;
        case HOST_EVENT_CHAR: std::snprintf(text, sizeof(text), "char %04X", e.character); return text;
        case HOST_EVENT_MOUSE_MOVE: std::snprintf(text, sizeof(text), "move %d,%d", e.x, e.y); return text;
        case HOST_EVENT_BUTTON_DOWN: std::snprintf(text, sizeof(text), "press %d", e.button); return text;
        case HOST_EVENT_BUTTON_UP: std::snprintf(text, sizeof(text), "release %d", e.button); return text;
        case HOST_EVENT_WHEEL: return e.wheel > 0 ? "wheel up" : e.wheel < 0 ? "wheel down" : "wheel 0";
        case HOST_EVENT_FOCUS_GAINED: return "focus";
        case HOST_EVENT_FOCUS_LOST: return "unfocus";
        case HOST_EVENT_APP_DEACTIVATED: return "deactivated";
        case HOST_EVENT_CLOSE: return "close";
        case HOST_EVENT_QUIT: return "quit";
        case HOST_EVENT_ALT_ENTER: return "alt+enter";
    }
    // Reached by a kind that has no case above; the switch has no default.
    return "?";
}

// ---- key table --------------------------------------------------------------------

TEST(HostWindowKeys, ScancodesGiveVirtualKeysScanCodesAndExtendedFlags) {
    struct Case {
        int32_t scancode;
        int32_t vk;
        uint32_t scan;
        bool extended;
    };
    // Columns: SDL scancode, virtual key, hardware scan code, extended flag. Keys that share a
    // virtual key are told apart by the last two: both Shifts give 16 but scan 0x2A or 0x36, while
    // both Ctrls give 17 and 0x1D and differ in the extended flag alone.
    const Case cases[] = {
        {SDL_SCANCODE_A, 'A', 0x1E, false},       {SDL_SCANCODE_Z, 'Z', 0x2C, false},
        {SDL_SCANCODE_0, '0', 0x0B, false},       {SDL_SCANCODE_9, '9', 0x0A, false},
        {SDL_SCANCODE_F1, 112, 0x3B, false},      {SDL_SCANCODE_F12, 123, 0x58, false},
        {SDL_SCANCODE_F13, 124, 0x64, false},     {SDL_SCANCODE_F24, 135, 0x76, false},
        {SDL_SCANCODE_LEFT, 37, 0x4B, true},      {SDL_SCANCODE_UP, 38, 0x48, true},
        {SDL_SCANCODE_RIGHT, 39, 0x4D, true},     {SDL_SCANCODE_DOWN, 40, 0x50, true},
        {SDL_SCANCODE_LSHIFT, 16, 0x2A, false},   {SDL_SCANCODE_RSHIFT, 16, 0x36, false},
        {SDL_SCANCODE_LCTRL, 17, 0x1D, false},    {SDL_SCANCODE_RCTRL, 17, 0x1D, true},
        {SDL_SCANCODE_LALT, 18, 0x38, false},     {SDL_SCANCODE_RALT, 18, 0x38, true},
        {SDL_SCANCODE_RETURN, 13, 0x1C, false},   {SDL_SCANCODE_KP_ENTER, 13, 0x1C, true},
        {SDL_SCANCODE_ESCAPE, 27, 0x01, false},   {SDL_SCANCODE_SPACE, 32, 0x39, false},
        {SDL_SCANCODE_BACKSPACE, 8, 0x0E, false}, {SDL_SCANCODE_TAB, 9, 0x0F, false},
        {SDL_SCANCODE_INSERT, 45, 0x52, true},    {SDL_SCANCODE_DELETE, 46, 0x53, true},
        {SDL_SCANCODE_HOME, 36, 0x47, true},      {SDL_SCANCODE_END, 35, 0x4F, true},
        {SDL_SCANCODE_PAGEUP, 33, 0x49, true},    {SDL_SCANCODE_PAGEDOWN, 34, 0x51, true},
        {SDL_SCANCODE_KP_0, 96, 0x52, false},     {SDL_SCANCODE_KP_9, 105, 0x49, false},
        {SDL_SCANCODE_KP_MULTIPLY, 106, 0x37, false}, {SDL_SCANCODE_KP_PLUS, 107, 0x4E, false},
        {SDL_SCANCODE_KP_MINUS, 109, 0x4A, false},    {SDL_SCANCODE_KP_PERIOD, 110, 0x53, false},
        {SDL_SCANCODE_KP_DIVIDE, 111, 0x35, true},    {SDL_SCANCODE_SEMICOLON, 186, 0x27, false},
        {SDL_SCANCODE_EQUALS, 187, 0x0D, false},      {SDL_SCANCODE_GRAVE, 192, 0x29, false},
        {SDL_SCANCODE_LEFTBRACKET, 219, 0x1A, false}, {SDL_SCANCODE_APOSTROPHE, 222, 0x28, false},
        {SDL_SCANCODE_CAPSLOCK, 20, 0x3A, false},     {SDL_SCANCODE_NUMLOCKCLEAR, 144, 0x45, true},
        {SDL_SCANCODE_SCROLLLOCK, 145, 0x46, false},  {SDL_SCANCODE_PAUSE, 19, 0x45, false},
        {SDL_SCANCODE_PRINTSCREEN, 44, 0x37, true},   {SDL_SCANCODE_LGUI, 91, 0x5B, true},
        {SDL_SCANCODE_RGUI, 92, 0x5C, true},          {SDL_SCANCODE_APPLICATION, 93, 0x5D, true},
        // Keys without a code, and numbers that are no scancode at all.
        {SDL_SCANCODE_UNKNOWN, 0, 0, false},          {SDL_SCANCODE_KP_EQUALS, 0, 0, false},
        {-1, 0, 0, false},                            {SDL_NUM_SCANCODES, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Both outputs start with a wrong value, so a translation that leaves them unwritten
        // fails. For the unknown scancode, extended starts as true and scan as 0xFFFF, and both
        // must come back as false and 0.
        bool extended = !c.extended;
        uint32_t scan = 0xFFFF;
        EXPECT_EQ(HostWindow_TranslateScancode(c.scancode, &extended, &scan), c.vk) << c.scancode;
        EXPECT_EQ(extended, c.extended) << c.scancode;
        EXPECT_EQ(scan, c.scan) << c.scancode;
    }
    // Both outputs are optional: a caller that wants just the virtual key passes null.
    EXPECT_EQ(HostWindow_TranslateScancode(SDL_SCANCODE_B, nullptr, nullptr), 'B');
}

TEST(HostWindowKeys, LettersFollowTheLayoutOtherKeysTheirPosition) {
    struct Case {
        int32_t scancode;
        int32_t keycode;
        int32_t vk;
    };
    // The keycode is what the active layout puts on the key, the scancode where the key sits. A
    // Latin letter from the layout wins, so position Q with 'a' gives 'A', and the comma gives its
    // own code 188. The digit row, a letter outside Latin and keys off the main block fall back to
    // the position.
    const Case cases[] = {
        {SDL_SCANCODE_Q, 'a', 'A'},           // French A key
        {SDL_SCANCODE_SEMICOLON, 'm', 'M'},   // French M key
        {SDL_SCANCODE_M, ',', 188},           // French comma key
        {SDL_SCANCODE_1, '&', '1'},           // digits stay digits
        {SDL_SCANCODE_A, 0x0444, 'A'},        // Cyrillic: by position
        {SDL_SCANCODE_LEFT, 'a', 37},         // only main-block keys take the layout
        {SDL_SCANCODE_KP_1, 'x', 97},
    };
    for (const Case& c : cases) EXPECT_EQ(HostWindow_LayoutKey(c.scancode, c.keycode), c.vk) << c.scancode;
}

TEST(HostWindowKeys, TextBecomesUtf16Units) {
    struct Case {
        const char* utf8;
        int32_t capacity;
        std::vector<uint16_t> units;
    };
    // Capacity counts UTF-16 units, not bytes. The pair for U+1F600 is worked out from 0x1F600 -
    // 0x10000 = 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give
    // 0xDE00. A sequence cut short yields one U+FFFD for all its bytes, whereas the overlong,
    // surrogate and too large forms yield one for each byte.
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", 8, {0x61, 0xE9, 0x20AC}},
        {"\xF0\x9F\x98\x80", 8, {0xD83D, 0xDE00}},  // above U+FFFF: a surrogate pair
        {"a\xF0\x9F\x98\x80", 2, {0x61}},           // no room for the whole pair
        {"ab", 1, {0x61}},
        {"\xC3", 8, {0xFFFD}},                      // cut short at the end
        {"\xE2\x82x", 8, {0xFFFD, 'x'}},            // cut short before a character
        {"\xC0\xAF", 8, {0xFFFD, 0xFFFD}},          // overlong
        {"\xED\xA0\x80", 8, {0xFFFD, 0xFFFD, 0xFFFD}},  // an encoded surrogate
        {"\xF4\x90\x80\x80", 8, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"", 8, {}},
    };
    for (const Case& c : cases) {
        uint16_t out[8] = {};
        const int32_t n = HostWindow_DecodeText(c.utf8, out, c.capacity);
        // The first n units alone are compared, so the count returned is checked together with the
        // text.
        EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.units) << c.utf8;
    }
}

// ---- SDL events to host events ----------------------------------------------------

SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    // Builds the key event by hand, with the modifiers stored in the event itself. A case can thus
    // state Alt or Shift without touching SDL's global modifier state.
    SDL_Event e{};
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.text.type = SDL_TEXTINPUT;
    // Copies at most the field's size, less one byte for the terminator; longer text would be cut.
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    return e;
}

// A direction of FLIPPED means that SDL reports y with the opposite sign, so the translation has
// to turn it back: y = 1 then counts as a turn down.
SDL_Event Wheel(Sint32 y, Uint32 direction) {
    SDL_Event e{};
    e.wheel.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
}

SDL_Event Button(Uint32 type, Uint8 button) {
    SDL_Event e{};
    e.button.type = type;
    e.button.button = button;
    e.button.x = 7;
    e.button.y = 9;
    return e;
}

SDL_Event Window(Uint8 what) {
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// One SDL event can become none, one or several host events. The array is sized for the largest
// number, and the slots from n on hold nothing to look at.
std::vector<std::string> Translate(const SDL_Event& e) {
    HostEvent out[kHostEventsPerSdlEvent];
    const int32_t n = HostWindow_TranslateEvent(e, out);
    std::vector<std::string> result;
    for (int32_t i = 0; i < n; ++i) result.push_back(Describe(out[i]));
    return result;
}

TEST(HostWindowEvents, SdlEventsTranslate) {
    SDL_Event motion{};
    motion.motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 12;
    motion.motion.y = 34;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    struct Case {
        const char* what;
        SDL_Event event;
        std::vector<std::string> expected;
    };
    // Enter, Backspace, Tab and Escape bring their character along with the key press, since these
    // cases involve no text event; key releases bring none. With Alt held the character is left
    // out, and Enter gives alt+enter on the first press but not on a repeat. SDL numbers the
    // middle button 2 and the right one 3, while the host events use 3 and 2.
    const Case cases[] = {
        {"left shift", Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), {"down 16 s2A"}},
        {"right shift up", Key(SDL_KEYUP, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT), {"up 16 s36"}},
        {"right ctrl", Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), {"down 17 s1D ext"}},
        {"alt itself", Key(SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT), {"down 18 s38 sys"}},
        {"letter", Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a), {"down 65 s1E"}},
        {"held letter", Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 1), {"down 65 s1E rep"}},
        {"enter", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN), {"down 13 s1C", "char 000D"}},
        {"keypad enter", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), {"down 13 s1C ext", "char 000D"}},
        {"held backspace", Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 1),
         {"down 8 s0E rep", "char 0008"}},
        {"tab", Key(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB), {"down 9 s0F", "char 0009"}},
        {"escape", Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {"down 27 s01", "char 001B"}},
        {"enter up", Key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN), {"up 13 s1C"}},
        {"alt+enter", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), {"down 13 s1C sys", "alt+enter"}},
        {"alt+enter held", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1), {"down 13 s1C rep sys"}},
        {"alt+backspace", Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_RALT), {"down 8 s0E sys"}},
        {"unknown key", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_EQUALS, SDLK_KP_EQUALS), {}},
        {"text", Text("a\xC3\xA9\xF0\x9F\x98\x80"), {"char 0061", "char 00E9", "char D83D", "char DE00"}},
        {"motion", motion, {"move 12,34"}},
        {"left button", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), {"press 1"}},
        {"right button", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT), {"release 2"}},
        {"middle button", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE), {"press 3"}},
        {"side button", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1), {}},
        {"wheel up", Wheel(2, SDL_MOUSEWHEEL_NORMAL), {"wheel up"}},
        {"wheel down", Wheel(-1, SDL_MOUSEWHEEL_NORMAL), {"wheel down"}},
        {"flipped wheel", Wheel(1, SDL_MOUSEWHEEL_FLIPPED), {"wheel down"}},
        {"sideways wheel", Wheel(0, SDL_MOUSEWHEEL_NORMAL), {}},
        {"focus gained", Window(SDL_WINDOWEVENT_FOCUS_GAINED), {"focus"}},
        {"focus lost", Window(SDL_WINDOWEVENT_FOCUS_LOST), {"unfocus", "deactivated"}},
        {"close", Window(SDL_WINDOWEVENT_CLOSE), {"close"}},
        {"moved", Window(SDL_WINDOWEVENT_MOVED), {}},
        {"quit", quit, {"close"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Translate(c.event), c.expected) << c.what;
}

TEST(HostWindowEvents, FullTextFieldWithoutTerminatorStaysInBounds) {
    SDL_Event e{};
    e.text.type = SDL_TEXTINPUT;
    // Fills the field to its last byte, so no terminator marks the end and the field's size is the
    // sole limit.
    std::memset(e.text.text, 'x', sizeof(e.text.text));
    // Bytes of the union behind the field, which a decoder must not read.
    const size_t textEnd = offsetof(SDL_TextInputEvent, text) + sizeof(e.text.text);
    // A decoder that ran past the field would meet these bytes and add \"char 0079\" entries,
    // which both the count and the comparison below would catch.
    std::memset(reinterpret_cast<unsigned char*>(&e) + textEnd, 'y', sizeof(e) - textEnd);
    const std::vector<std::string> got = Translate(e);
    // Every byte becomes an event of its own, so kHostEventsPerSdlEvent has to be at least the
    // size of the text field.
    EXPECT_EQ(got.size(), sizeof(e.text.text));
    for (const std::string& s : got) EXPECT_EQ(s, "char 0078");
}

// ---- the pump under the offscreen driver -------------------------------------------

std::vector<std::string> g_seen;
// Makes Record post a quit while the pump is still running; SetUp turns it off again for the next
// test.
bool g_quitOnClose = false;

// The handler given to the pump. It is a plain function, so what it sees goes into g_seen at file
// scope.
void Record(const HostEvent& e) {
    g_seen.push_back(Describe(e));
    if (g_quitOnClose && e.kind == HOST_EVENT_CLOSE) HostWindow_PostQuit();
}

// Clears the list first, so the result holds the events of this one pump and nothing from an
// earlier call.
std::vector<std::string> Pump() {
    g_seen.clear();
    HostWindow_Pump(Record);
    return g_seen;
}

// Sets the kind and the key and leaves the rest at HostEvent's defaults, which is why scripted
// keys read \"s00\" with no flags.
HostEvent Scripted(HostEventKind kind, int32_t key) {
    HostEvent e;
    e.kind = kind;
    e.key = key;
    return e;
}

// SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
// number on failure, so anything but 1 fails the test.
void PushSdl(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Starts each test with a 320 by 240 window, no events left over and the quit switch off. Tests
// may shut the window down or replace it, so Drain and HostWindow_Destroy in TearDown also have to
// work when no window is left.
class HostWindowPump : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL picks its video driver when video starts, so the variable has to be set before
        // HostWindow_Init. The 1 overrides a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(HostWindow_Init());
        ASSERT_TRUE(HostWindow_Create(10, 20, 320, 240, HOST_WINDOW_DECORATED));
        g_quitOnClose = false;
        Drain();
    }
    void TearDown() override {
        // Scripted events go first, so that a quit left by the test does not stop a draining pump
        // early.
        HostWindow_State.queue.clear();
        Drain();
        HostWindow_Destroy();
    }
    // Whatever SDL queued on its own (window shown, mouse entered...).
    static void Drain() {
        HostWindow_State.queue.clear();
        // Pumps several times because SDL may queue more while it is being pumped, and a pump also
        // ends early at a quit. With a null handler the events are dropped.
        for (int i = 0; i < 8; ++i) HostWindow_Pump(nullptr);
    }
};

TEST_F(HostWindowPump, MakesAHeadlessWindowAndAnswersItsQuestions) {
    EXPECT_TRUE(HostWindow_IsHeadless());
    EXPECT_TRUE(HostWindow_Exists());
    EXPECT_NE(HostWindow_Native(), nullptr);
    EXPECT_TRUE(HostWindow_Init());  // again: nothing changes
    EXPECT_TRUE(HostWindow_Exists());

    int32_t w = 0, h = 0;
    HostWindow_GetClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    HostWindow_SetClientSize(400, 300);
    // A size that is not positive changes nothing, so the next query still finds 400 by 300.
    HostWindow_SetClientSize(0, -5);  // refused
    HostWindow_GetClientSize(&w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);

    // Starting from -1 shows that all four values are written: left alone, they would add up to -4
    // and not 0.
    int32_t l = -1, t = -1, r = -1, b = -1;
    HostWindow_GetBorders(&l, &t, &r, &b);
    EXPECT_EQ(l + t + r + b, 0);  // offscreen windows have no frame
    HostWindow_SetPosition(33, 44);
    int32_t x = 0, y = 0;
    HostWindow_GetPosition(&x, &y);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);

    HostWindow_GetScreenSize(&w, &h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);

    // Runs from one below the first cursor to one past the last, so numbers that name no cursor
    // have to be survived too.
    for (int32_t c = -1; c <= HOST_CURSOR_COUNT; ++c) HostWindow_SetCursor(static_cast<HostCursor>(c));
    HostWindow_SetCursor(HOST_CURSOR_ARROW);
    // SDL_QUERY asks for the cursor's visibility without changing it. Choosing a shape after
    // HOST_CURSOR_NONE has to make the cursor visible again, as the hand shows below.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    HostWindow_SetCursor(HOST_CURSOR_NONE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    HostWindow_SetCursor(HOST_CURSOR_HAND);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // Sets SDL's modifier state directly, with no key event. That state is shared by the whole
    // process, so it is put back to none at the end.
    SDL_SetModState(KMOD_RSHIFT);
    EXPECT_TRUE(HostWindow_RightShiftDown());
    SDL_SetModState(KMOD_LSHIFT);
    EXPECT_FALSE(HostWindow_RightShiftDown());
    SDL_SetModState(KMOD_NONE);
}

TEST_F(HostWindowPump, WindowFlagsBecomeSdlWindowFlags) {
    struct Case {
        uint32_t flags;
        Uint32 set;
        Uint32 clear;
    };
    // Bits in set must be present and bits in clear absent; a bit in neither column is left open.
    // Fullscreen also implies a borderless window.
    const Case cases[] = {
        {HOST_WINDOW_DECORATED, 0, SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN_DESKTOP},
        {HOST_WINDOW_DECORATED | HOST_WINDOW_RESIZABLE, SDL_WINDOW_RESIZABLE, SDL_WINDOW_BORDERLESS},
        {0, SDL_WINDOW_BORDERLESS, SDL_WINDOW_RESIZABLE},
        {HOST_WINDOW_FULLSCREEN, SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(HostWindow_Create(0, 0, 64, 48, c.flags));  // replaces the window there was
        const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(HostWindow_Native()));
        // Hidden is demanded in all cases: creating a window does not show it, which is left to
        // HostWindow_Show.
        EXPECT_EQ(flags & (c.set | SDL_WINDOW_HIDDEN), c.set | SDL_WINDOW_HIDDEN) << c.flags;
        EXPECT_EQ(flags & c.clear, 0u) << c.flags;
    }
    // The loop's last window was fullscreen, so this call really has something to leave before
    // fullscreen is entered again.
    HostWindow_SetFullscreen(false);
    EXPECT_EQ(SDL_GetWindowFlags(static_cast<SDL_Window*>(HostWindow_Native())) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    HostWindow_SetFullscreen(true);
    // SDL_WINDOW_FULLSCREEN_DESKTOP consists of two bits, one of them shared with plain
    // fullscreen, so the whole mask is compared; a test for non-zero would also accept the other
    // mode.
    EXPECT_EQ(SDL_GetWindowFlags(static_cast<SDL_Window*>(HostWindow_Native())) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
}

TEST_F(HostWindowPump, ScriptedEventsComeFirstInOrderAndQuitStopsThePump) {
    // Pushed first but delivered last, because the pump empties the scripted queue before it turns
    // to SDL's.
    PushSdl(Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_DOWN, 'A'));
    HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_UP, 'A'));
    HostWindow_PostQuit();
    HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_DOWN, 'B'));
    EXPECT_EQ(Pump(), (std::vector<std::string>{"down 65 s00", "up 65 s00", "quit"}));
    // What came after the quit waits for the next pump, scripted ones first.
    EXPECT_EQ(Pump(), (std::vector<std::string>{"down 66 s00", "down 16 s2A"}));
    // A third pump finds nothing, so no event was delivered twice.
    EXPECT_EQ(Pump(), std::vector<std::string>{});
}

TEST_F(HostWindowPump, SdlEventsComeOutTranslated) {
    PushSdl(Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    PushSdl(Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL));
    PushSdl(Text("\xC3\xA9"));
    PushSdl(Wheel(-1, SDL_MOUSEWHEEL_NORMAL));
    PushSdl(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
    // Events of different types keep the order in which they were pushed.
    EXPECT_EQ(Pump(), (std::vector<std::string>{"down 16 s2A", "down 17 s1D ext", "char 00E9", "wheel down",
                                               "press 2"}));
}

TEST_F(HostWindowPump, QuitPostedByAHandlerEndsThePumpBeforeLaterEvents) {
    // Closing ends in the quit message; events behind the close stay queued.
    g_quitOnClose = true;
    PushSdl(Window(SDL_WINDOWEVENT_CLOSE));
    PushSdl(Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a));
    // The quit posted from inside the handler overtakes the key that was already waiting in SDL's
    // queue.
    EXPECT_EQ(Pump(), (std::vector<std::string>{"close", "quit"}));
    EXPECT_EQ(Pump(), (std::vector<std::string>{"down 65 s1E"}));
}

TEST_F(HostWindowPump, SdlIsFilledOnceACallAndWhatAHandlerAddsWaitsForTheNext) {
    // Each fill reads the joysticks too, and the pump says whether it filled.
    static const auto pushKey = [](const HostEvent& e) {
        g_seen.push_back(Describe(e));
        // Pushes a key while the pump is handing out the button. The key must not appear in this
        // same call, or a handler that keeps adding events could hold the pump for good.
        if (e.kind == HOST_EVENT_BUTTON_DOWN) PushSdl(Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a));
    };
    PushSdl(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    g_seen.clear();
    EXPECT_EQ(HostWindow_Pump(pushKey), HOST_PUMP_FILLED);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"press 1"}));
    // Filled a moment ago: left as it is, but what it holds still comes out.
    g_seen.clear();
    // The second argument lets the pump skip the fill if the last one was recent enough. The key
    // pushed by the handler is already in SDL's queue, so it comes out without a fill.
    EXPECT_EQ(HostWindow_Pump(Record, 60000), HOST_PUMP_LATELY);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"down 65 s1E"}));
    EXPECT_EQ(HostWindow_Pump(Record, 60000), HOST_PUMP_LATELY);
    EXPECT_EQ(HostWindow_Pump(Record), HOST_PUMP_FILLED) << "the frame's pump always fills";
    HostWindow_Shutdown();
    // Pushed after the shutdown on purpose, since a shutdown empties the queue. The event still
    // has to arrive although SDL is gone.
    HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_DOWN, 'B'));
    g_seen.clear();
    EXPECT_EQ(HostWindow_Pump(Record, 60000), HOST_PUMP_NO_SDL);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"down 66 s00"}));
    ASSERT_TRUE(HostWindow_Init());
    // The time of the last fill must not outlive a restart; otherwise the large limit would make
    // this pump skip its fill.
    EXPECT_EQ(HostWindow_Pump(Record, 60000), HOST_PUMP_FILLED) << "a new start fills at once";
}

// The window's start leaves every signal as it found it: the program's own
// handlers are installed by its main alone (host/os/HostSignal.h), and what
// else starts the engine (a fuzz target with its timer, a test) keeps its.
TEST_F(HostWindowPump, StartingTheWindowTakesNoSignal) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGALRM};
    struct sigaction mine {};
    // The plus turns the lambda into a plain function pointer, which can be stored in sa_handler
    // and compared later.
    mine.sa_handler = +[](int) {};
    sigemptyset(&mine.sa_mask);
    struct sigaction before[std::size(signals)];
    // Installs the test's handler for all four signals and keeps the former settings, which the
    // last loop puts back.
    for (size_t i = 0; i < std::size(signals); ++i) sigaction(signals[i], &mine, &before[i]);
    // Init on a running window changes nothing there, so the window is stopped first to make the
    // start run in full.
    HostWindow_Shutdown();
    ASSERT_TRUE(HostWindow_Init());
    for (size_t i = 0; i < std::size(signals); ++i) {
        struct sigaction now {};
        // With a null second argument sigaction reads the current setting and leaves it in place.
        sigaction(signals[i], nullptr, &now);
        EXPECT_EQ(now.sa_handler, mine.sa_handler) << signals[i];
        sigaction(signals[i], &before[i], nullptr);
    }
}

TEST_F(HostWindowPump, AStartOrStopDropsWhatWasQueuedBeforeIt) {
    // A game that ends, or a fatal error raised with no engine running,
    // posts a quit nobody pumps; the next start in the same process must not
    // end at once because of it.
    for (bool stop : {true, false}) {
        HostWindow_PostQuit();
        HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_DOWN, 'D'));
        // The first round stops and starts again; the second calls Init while the window is still
        // running, which has to empty the queue as well.
        if (stop) HostWindow_Shutdown();
        ASSERT_TRUE(HostWindow_Init());
        // A fresh start can bring events of SDL's own, so the test rules out the two stale ones
        // and does not ask for an empty list.
        for (const std::string& seen : Pump()) {
            EXPECT_NE(seen, "quit") << "stopped first: " << stop;
            EXPECT_NE(seen, "down 68 s00") << "stopped first: " << stop;
        }
    }
}

TEST_F(HostWindowPump, WithoutVideoEverythingIsQuietAndScriptedEventsStillFlow) {
    HostWindow_Shutdown();
    EXPECT_FALSE(HostWindow_Exists());
    EXPECT_TRUE(HostWindow_IsHeadless());
    EXPECT_FALSE(HostWindow_Create(0, 0, 100, 100, 0));
    EXPECT_EQ(HostWindow_Native(), nullptr);
    // Values of -1 make a query that writes nothing fail the checks below.
    int32_t a = -1, b = -1, c = -1, d = -1;
    HostWindow_GetScreenSize(&a, &b);
    // Without video there is no screen to measure, so a fixed 800 by 600 is reported and callers
    // never have to work with a size of zero.
    EXPECT_EQ(a, 800);
    EXPECT_EQ(b, 600);
    HostWindow_GetClientSize(&a, &b);
    EXPECT_EQ(a + b, 0);
    HostWindow_GetBorders(&a, &b, &c, &d);
    EXPECT_EQ(a + b + c + d, 0);
    HostWindow_GetGlobalMouse(&a, &b);
    EXPECT_EQ(a + b, 0);
    // These calls have no result to check; with no window they simply have to return.
    HostWindow_SetTitle("t");
    HostWindow_SetPosition(1, 2);
    HostWindow_SetFullscreen(true);
    HostWindow_SetCursor(HOST_CURSOR_WAIT);
    HostWindow_WarpMouse(3, 4);
    HostWindow_Show();
    EXPECT_FALSE(HostWindow_RightShiftDown());

    // Queued after the shutdown, which would have dropped it. A quit ends the pump here too, so
    // the key release waits for the second call.
    HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_DOWN, 'C'));
    HostWindow_PostQuit();
    HostWindow_PushEvent(Scripted(HOST_EVENT_KEY_UP, 'C'));
    EXPECT_EQ(Pump(), (std::vector<std::string>{"down 67 s00", "quit"}));
    EXPECT_EQ(Pump(), (std::vector<std::string>{"up 67 s00"}));
}

}  // namespace

namespace {

TEST_F(HostWindowPump, ClipboardTextRoundTripsAndIsCutAtWholeCharacters) {
    ASSERT_TRUE(HostWindow_SetClipboardText("h\xC3\xA9llo"));
    EXPECT_TRUE(HostWindow_ClipboardHasText());
    char whole[16];
    // The length counts bytes without the terminator: one for h, two for the accented letter and
    // three for llo make 6.
    EXPECT_EQ(HostWindow_GetClipboardText(whole, sizeof whole), 6);
    EXPECT_STREQ(whole, "h\xC3\xA9llo");
    char small[3];  // room for two bytes: the two-byte character does not fit
    // The result is still the full length of 6, not the one byte stored, so a caller can tell that
    // the text was cut and that 7 bytes would hold it.
    EXPECT_EQ(HostWindow_GetClipboardText(small, sizeof small), 6);
    EXPECT_STREQ(small, "h");
    // Null empties the clipboard. Reading it then gives length 0 and still writes a terminator,
    // which replaces the text left in whole.
    ASSERT_TRUE(HostWindow_SetClipboardText(nullptr));
    EXPECT_EQ(HostWindow_GetClipboardText(whole, sizeof whole), 0);
    EXPECT_STREQ(whole, "");
}

}  // namespace
