/*
 * Hands each pump request straight to the hook held in Base_State.
 */
#include "base/MessagePump.h"

#include "base/Base_State.h"

void Quillmere_ProcessMessages() { Base_State.hooks.pumpMessages(); }
