// The chunk-reading and registration steps the resource kinds share, over
// their tables (ResourceList_Table.h).
#pragma once

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/GameData.h"
#include "game/ResourceList_Table.h"
#include "script/Code_Constant.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

// The console line of a malformed chunk; always false.
inline bool ResourceList_ChunkFail(const char* tag, const char* why, uint32_t index) {
    DebugConsole->Failure("%s chunk: %s (entry %u)\n", tag, why, index);
    return false;
}

// The entry count of the chunk's offset list; false when the list does not
// lie inside the chunk.
inline bool ResourceList_ReadCount(const GameFile& file, const GameChunk& chunk, uint32_t* count) {
    return chunk.bodyLength >= 4 && file.List(chunk.bodyOffset, count) && *count <= (chunk.bodyLength - 4) / 4;
}

// Reads a chunk whose entries start with a name reference followed by the
// record's own fields (T::LoadFromChunk). Entry 0 leaves its slot empty.
// Entries read before a failure stay in the table. placed, when given, runs
// for each slot filled.
template <typename T, bool OwnsNames>
bool ResourceList_LoadNamed(ResourceList<T, OwnsNames>& list, const GameFile& file, const GameChunk& chunk,
                            const char* tag, const char* entryFailure, void (*placed)(int32_t index) = nullptr) {
    uint32_t count = 0;
    if (!ResourceList_ReadCount(file, chunk, &count))
        return ResourceList_ChunkFail(tag, "the list runs past the chunk", 0);
    list.EnsureCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted resource keeps its number
        const char* name = nullptr;
        if (!file.StringAt(entry, &name)) return ResourceList_ChunkFail(tag, "bad name reference", i);
        T* record = new T;
        if (!record->LoadFromChunk(file, entry)) {
            delete record;
            return ResourceList_ChunkFail(tag, entryFailure, i);
        }
        list.Put(static_cast<int32_t>(i), record, name);
        if (placed != nullptr) placed(static_cast<int32_t>(i));
    }
    return true;
}

// Hooks a resource kind into game loading and named-constant lookup.
inline void ResourceList_Register(uint32_t tag, GameChunkReader reader, GameDataInit init, CodeResourceKind kind,
                                  CodeResourceFinder finder) {
    GameData_RegisterReader(tag, reader);
    GameData_RegisterInit(init);
    Code_Constant_SetResourceFinder(kind, finder);
}
