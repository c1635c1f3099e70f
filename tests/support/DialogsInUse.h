// A test's own dialog provider for as long as the guard lives; after it the
// headless provider answers again, even when the test stopped at a failed
// assertion, so no test hands the next one a provider that is gone.
#pragma once

#include "host/dialog/Dialog.h"

class DialogsInUse {
public:
    explicit DialogsInUse(DialogProvider* provider) { Dialog_SetProvider(provider); }
    ~DialogsInUse() { Dialog_SetProvider(nullptr); }
    DialogsInUse(const DialogsInUse&) = delete;
    DialogsInUse& operator=(const DialogsInUse&) = delete;
};
