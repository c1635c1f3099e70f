/*
 * Reports a refusal as a console failure; the text is formatted with %s.
 */
#include "physics/Physics_Check.h"

#include "base/Console.h"

bool Physics_Refuse(const char* what) {
    DebugConsole->Failure("physics: %s refused\n", what);
    return false;
}
