// The program's modal message box (fatal errors, show_message and the
// message action) and the last-words box of the out-of-memory path. The
// window is not this module's: it keeps the caption the window last set and
// calls the base's "leave full screen" hook before showing anything.
#pragma once

#include <cstdint>

// The OK button's result.
constexpr int32_t kMessageBoxOk = 1;

// Leaves full screen and shows a window still hidden, then shows the text
// captioned with the current window caption; returns kMessageBoxOk.
int32_t MessageBox_Show(const char* utf8Text);

// Shows a fatal message without touching the tracked heap and without
// waiting. Safe to re-enter (a nested call only writes to standard error).
void MessageBox_ShowFatal(const char* caption, const char* text);

// The caption the window shows (UTF-8, copied); null clears it. "" until set.
void MessageBox_SetCaption(const char* utf8Caption);
const char* MessageBox_GetCaption();

// Leaves full screen through the base's hook (dialogs of other modules);
// nothing while the engine is stopped.
void MessageBox_ExitFullscreen();
