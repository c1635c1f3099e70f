// Message boxes over the host dialog layer.
#include "base/MessageBox.h"

#include <atomic>

#include "base/MemoryManager.h"
#include "base/String.h"
#include "host/dialog/Dialog.h"

namespace {

char* g_caption;
MessageBoxExitFullscreenHook g_exitFullscreen;
std::atomic<bool> g_inFatal{false};

void ExitFullscreen() {
    if (g_exitFullscreen != nullptr) g_exitFullscreen();
}

}  // namespace

int32_t MessageBox_Show(const char* utf8Text) {
    ExitFullscreen();
    Dialog_ShowMessage(MessageBox_GetCaption(), utf8Text != nullptr ? utf8Text : "");
    return kMessageBoxOk;
}

void MessageBox_ShowFatal(const char* caption, const char* text) {
    // The hook or the provider may fail the same way again (an allocation in
    // the window code, say); the nested call then only leaves its words.
    if (g_inFatal.exchange(true)) {
        Dialog_HeadlessProvider()->ShowFatal(caption != nullptr ? caption : "", text != nullptr ? text : "");
        return;
    }
    ExitFullscreen();
    Dialog_ShowFatal(caption, text);
    g_inFatal.store(false);
}

void MessageBox_SetCaption(const char* utf8Caption) {
    char* copy = String_Duplicate(utf8Caption);
    MEM_FREE(g_caption);
    g_caption = copy;
}

const char* MessageBox_GetCaption() { return g_caption != nullptr ? g_caption : ""; }

void MessageBox_SetExitFullscreenHook(MessageBoxExitFullscreenHook hook) { g_exitFullscreen = hook; }
MessageBoxExitFullscreenHook MessageBox_ExitFullscreenHook() { return g_exitFullscreen; }

void MessageBox_ExitFullscreen() {
    if (g_exitFullscreen != nullptr) g_exitFullscreen();
}
