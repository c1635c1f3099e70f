// The game layer's record, in a file of its own: a program that reads a
// table through it (the script runner's script count) does not link the
// game-file reader and, through it, the drawing and window libraries.
#include "game/Game_State.h"

#include "base/Record.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT GameState Game_State;
