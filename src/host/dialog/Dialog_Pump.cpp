// Serving the dialogs' windows between frames. Apart from the provider
// selection, so that a program that only reports messages (a tool, the
// benchmark runner) does not link GTK.
#include "host/dialog/Dialog.h"

void Dialog_Pump() {
    DialogProvider* provider = Dialog_GetProvider();
    provider->Pump();
    // GTK's windows (the debug form) are served even under another provider.
    DialogProvider* gtk = Dialog_GtkStarted() ? Dialog_GtkProvider() : nullptr;
    if (gtk && gtk != provider) gtk->Pump();
}
