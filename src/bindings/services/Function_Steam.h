// The steam_* built-ins.
#pragma once

// Starts the Steam layer, then registers the 39 steam_* built-ins in their
// fixed order.
void Function_Steam_Init();
