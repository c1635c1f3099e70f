// The process backend's state record: the address opener chosen at start.
// HostProcess_Stop leaves it fresh.
#pragma once

#include "host/HostRecord.h"
#include "host/os/HostProcess.h"

struct HostProcessRecord {
    HostProcessOpener opener = nullptr;  // null: the desktop's (xdg-open)
    bool operator==(const HostProcessRecord&) const = default;
};

extern HostProcessRecord HostProcess_State;  // the backend's one mutable record
