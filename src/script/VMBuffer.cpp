#include "script/VMBuffer.h"

#include "base/MemoryManager.h"

VMBuffer::~VMBuffer() {
    if (owned) MemoryManager::Free(data);
}
