// The dialog seam's state record: the provider installed. Dialog_Stop
// leaves it fresh. Atomic because the fatal path may run on a worker thread.
#pragma once

#include "host/HostRecord.h"
#include "host/dialog/Dialog.h"

struct HostDialogRecord {
    RecordAtomic<DialogProvider*> provider{nullptr};  // null: the headless one
    bool operator==(const HostDialogRecord&) const = default;
};

extern HostDialogRecord HostDialog_State;  // the seam's one mutable record
