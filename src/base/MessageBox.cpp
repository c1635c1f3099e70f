// Message boxes over the host dialog layer.
#include "base/MessageBox.h"

#include "base/Base_State.h"
#include "host/dialog/Dialog.h"

namespace {

MessageBoxState& State() { return Base_State.messageBox; }

void ExitFullscreen() {
    // A box may show before the engine starts or after it stopped (a fatal
    // error of the start-up, running out of memory): then no window is full
    // screen and the hook is not plugged.
    if (Base_State.hooks.leaveFullscreen.Plugged()) Base_State.hooks.leaveFullscreen();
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
    if (State().inFatal.exchange(true)) {
        Dialog_HeadlessProvider()->ShowFatal(caption != nullptr ? caption : "", text != nullptr ? text : "");
        return;
    }
    ExitFullscreen();
    Dialog_ShowFatal(caption, text);
    State().inFatal.store(false);
}

void MessageBox_SetCaption(const char* utf8Caption) { State().caption = utf8Caption != nullptr ? utf8Caption : ""; }

const char* MessageBox_GetCaption() { return State().caption.c_str(); }

void MessageBox_ExitFullscreen() { ExitFullscreen(); }
