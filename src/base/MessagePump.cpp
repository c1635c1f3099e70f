#include "base/MessagePump.h"

namespace {
QuillmereMessagePump g_pump;
}

void Quillmere_ProcessMessages() {
    if (g_pump) g_pump();
}

void Quillmere_SetMessagePump(QuillmereMessagePump pump) { g_pump = pump; }
QuillmereMessagePump Quillmere_MessagePump() { return g_pump; }
