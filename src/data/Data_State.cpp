// The data layer's record and its stop.
#include "data/Data_State.h"
#include "data/Registry.h"

#include "base/Record.h"
#include "data/File_Find.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT DataState Data_State;

void Data_Stop() {
    File_CloseAll();
    File_FindClose();
    Buffer_FreeAll();
    DS_ResetAll();
    Registry_Free();
    // A service's thread may post while the engine stops. The lock is read
    // here, not through the hand-over's functions, so that a program using
    // the record alone does not link the HTTP client they bring.
    Mutex& lock = Data_State.handoverLock;
    lock.Lock();
    Data_State = DataState{};
    lock.Unlock();
}
