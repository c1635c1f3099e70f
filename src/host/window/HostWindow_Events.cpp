// SDL events to host events: keys with the key-message details, typed text
// as 16-bit units, mouse and window-state changes.
#include "host/window/HostWindow_Events.h"

namespace {

HostEvent Make(HostEventKind kind) {
    HostEvent event;
    event.kind = kind;
    return event;
}

HostEvent MakeChar(uint16_t character) {
    HostEvent event = Make(HOST_EVENT_CHAR);
    event.character = character;
    return event;
}

// The keys whose characters a desktop text field gets from the key itself;
// SDL types no text for them.
uint16_t ControlCharacter(int32_t vk) {
    switch (vk) {
        case 8:
        case 9:
        case 13:
        case 27: return static_cast<uint16_t>(vk);
        default: return 0;
    }
}

int32_t TranslateKey(const SDL_KeyboardEvent& key, HostEvent* out) {
    const bool down = key.type == SDL_KEYDOWN;
    HostEvent event = Make(down ? HOST_EVENT_KEY_DOWN : HOST_EVENT_KEY_UP);
    const int32_t scancode = key.keysym.scancode;
    HostWindow_TranslateScancode(scancode, &event.extended, &event.scanCode);
    event.key = HostWindow_LayoutKey(scancode, key.keysym.sym);
    if (event.key == 0) return 0;
    event.repeat = down && key.repeat != 0;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || event.key == 18;
    event.system = alt;
    int32_t count = 0;
    out[count++] = event;
    if (!down) return count;
    // With Alt held these keys make system characters, which the game never
    // sees as typing; Alt+Enter is the system menu's Enter instead. Holding
    // the keys must not flip full screen over and over.
    if (alt) {
        if (event.key == 13 && !event.repeat) out[count++] = Make(HOST_EVENT_ALT_ENTER);
        return count;
    }
    const uint16_t character = ControlCharacter(event.key);
    if (character != 0) out[count++] = MakeChar(character);
    return count;
}

int32_t TranslateText(const SDL_TextInputEvent& text, HostEvent* out) {
    uint16_t units[kHostEventsPerSdlEvent];
    // The text field is a fixed array; never read past it.
    char bytes[sizeof(text.text) + 1];
    SDL_memcpy(bytes, text.text, sizeof(text.text));
    bytes[sizeof(text.text)] = 0;
    const int32_t count = HostWindow_DecodeText(bytes, units, kHostEventsPerSdlEvent);
    for (int32_t i = 0; i < count; ++i) out[i] = MakeChar(units[i]);
    return count;
}

int32_t TranslateButton(const SDL_MouseButtonEvent& button, HostEvent* out) {
    int32_t number = 0;
    switch (button.button) {
        case SDL_BUTTON_LEFT: number = 1; break;
        case SDL_BUTTON_RIGHT: number = 2; break;
        case SDL_BUTTON_MIDDLE: number = 3; break;
        default: return 0;
    }
    HostEvent event = Make(button.type == SDL_MOUSEBUTTONDOWN ? HOST_EVENT_BUTTON_DOWN : HOST_EVENT_BUTTON_UP);
    event.button = number;
    event.x = button.x;
    event.y = button.y;
    out[0] = event;
    return 1;
}

int32_t TranslateWheel(const SDL_MouseWheelEvent& wheel, HostEvent* out) {
    int32_t amount = wheel.y;
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
    if (amount == 0) return 0;  // sideways only
    HostEvent event = Make(HOST_EVENT_WHEEL);
    event.wheel = amount > 0 ? 1 : -1;
    out[0] = event;
    return 1;
}

int32_t TranslateWindow(const SDL_WindowEvent& window, HostEvent* out) {
    switch (window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: out[0] = Make(HOST_EVENT_FOCUS_GAINED); return 1;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The program has one window, so losing the focus means another
            // program's window became active.
            out[0] = Make(HOST_EVENT_FOCUS_LOST);
            out[1] = Make(HOST_EVENT_APP_DEACTIVATED);
            return 2;
        case SDL_WINDOWEVENT_CLOSE: out[0] = Make(HOST_EVENT_CLOSE); return 1;
        default: return 0;
    }
}

}  // namespace

int32_t HostWindow_TranslateEvent(const SDL_Event& event, HostEvent* out) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: return TranslateKey(event.key, out);
        case SDL_TEXTINPUT: return TranslateText(event.text, out);
        case SDL_MOUSEMOTION: {
            HostEvent move = Make(HOST_EVENT_MOUSE_MOVE);
            move.x = event.motion.x;
            move.y = event.motion.y;
            out[0] = move;
            return 1;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return TranslateButton(event.button, out);
        case SDL_MOUSEWHEEL: return TranslateWheel(event.wheel, out);
        case SDL_WINDOWEVENT: return TranslateWindow(event.window, out);
        case SDL_QUIT: out[0] = Make(HOST_EVENT_CLOSE); return 1;
        default: return 0;
    }
}
