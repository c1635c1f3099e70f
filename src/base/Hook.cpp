// The one failure of a hook: a call before its layer started.
#include "base/Hook.h"

#include <cstdio>
#include <cstdlib>

void Hook_CalledUnplugged() {
    // A programming error, not a state of the game: nothing is left to stop
    // in order, since the layer was never started.
    std::fputs("quillmere: a layer was called before it started (an unplugged hook)\n", stderr);
    std::abort();
}
