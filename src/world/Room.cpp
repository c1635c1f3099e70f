// The running room's instance lists.
#include "world/Room.h"

#include "base/MemoryManager.h"

CGameRoom* Run_CurrentRoom = nullptr;

void* CGameRoom::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CGameRoom::operator delete(void* p) { MEM_FREE(p); }

CGameRoom::~CGameRoom() {
    DeleteInstances();
    if (Run_CurrentRoom == this) Run_CurrentRoom = nullptr;
}

void CGameRoom::DeleteInstances() {
    // Each instance unlinks itself from its list, the id table and its object.
    while (activeList.first) delete activeList.first;
    while (deactivatedList.first) delete deactivatedList.first;
}
