// Test programs that link the whole engine run scripts against the world as
// the program does: the script engine's view of instances, objects and
// scripts is plugged in before any test starts.
#include "app/App_Wire.h"

namespace {

const bool g_wired = (App_WireCodeWorld(), true);

}  // namespace
