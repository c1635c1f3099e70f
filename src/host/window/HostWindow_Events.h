// Inside the host window: turning one SDL event into the host events it
// stands for. Kept apart from the pump so it can be checked without a video
// driver.
#pragma once

#include "host/window/HostWindow.h"

#include <SDL.h>

#include <cstdint>

// The most host events one SDL event can give (a text event's 31 units).
constexpr int32_t kHostEventsPerSdlEvent = 32;

// Fills out (room for kHostEventsPerSdlEvent) and gives the count; events of
// no interest give 0.
int32_t HostWindow_TranslateEvent(const SDL_Event& event, HostEvent* out);

// The virtual key of a key on the active layout: letters go by the letter
// the key types (SDL keycode), other keys by their position.
int32_t HostWindow_LayoutKey(int32_t sdlScancode, int32_t sdlKeycode);

// UTF-8 to UTF-16 units (characters above U+FFFF as surrogate pairs,
// malformed bytes as U+FFFD), at most capacity units and never half a pair.
int32_t HostWindow_DecodeText(const char* utf8, uint16_t* out, int32_t capacity);
