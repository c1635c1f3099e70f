// The choice of the desktop's dialog provider once the window is up. It is
// built into the GTK dialogs' library, not the window's, so that what uses
// the window alone (the drawing layers and their tests) does not load GTK.
#include "host/window/HostWindow.h"

#include "host/dialog/Dialog.h"

void HostWindow_InstallDialogs() {
    // Under the offscreen driver nobody could answer a box: keep the provider
    // that never blocks (or whatever a test installed).
    if (HostWindow_IsHeadless()) return;
    DialogProvider* gtk = Dialog_GtkProvider();
    Dialog_SetProvider(gtk ? gtk : Dialog_SdlProvider());
}
