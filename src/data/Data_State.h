// The data layer's state: one record, Data_State, holding every module's
// mutable state (the buffer slots, the numbered files, the file search, the
// container tables, the comparison precision, the items threads hand over
// for the asynchronous stage, the stand-in registry). Data_Stop frees what
// the record owns and assigns a fresh record, so a stopped engine leaves
// nothing of the data layer behind. The layer calls nothing above it, so it
// takes no hooks.
//
// Constant-initialised: code that runs before the first start finds what a
// program starts with. Containers and buffers are reached on every built-in
// that names one: a field of the record costs what a global did.
//
// Not here: the lock over the handed-over items, which a service's thread
// may hold while the record is reset; it is process-wide.
#pragma once

#include "data/Buffer.h"
#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "data/File_Slots.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DataBufferSlots {
    IBuffer** slots = nullptr;  // MEM_ALLOC'd; a null entry is a free slot
    int32_t count = 0;
    bool operator==(const DataBufferSlots&) const = default;
};

struct DataFileSlots {
    FileTextSlot text[kFileSlotCount];  // entry 0: the legacy file
    FileBinSlot bin[kFileSlotCount];
    bool operator==(const DataFileSlots&) const = default;
};

// file_find_first's listing, read out by file_find_next.
struct DataFindState {
    std::vector<std::string> found;
    size_t position = 0;
    bool active = false;
    bool operator==(const DataFindState&) const = default;
};

struct DataTables {
    DSTable<CDS_Stack> stacks;
    DSTable<CDS_Queue> queues;
    DSTable<CDS_List> lists;
    DSTable<CDS_Map> maps;
    DSTable<CDS_Priority> priorities;
    DSTable<CDS_Grid> grids;
    bool operator==(const DataTables&) const = default;
};

struct DataRegistryEntry {
    std::string name;
    std::string value;
    bool operator==(const DataRegistryEntry&) const = default;
};

struct DataState {
    DataBufferSlots buffers;
    DataFileSlots files;
    DataFindState find;
    DataTables tables;
    double precision = 0.00000001;  // ds values closer than this are equal
    // Posted by threads, flushed by the main thread (under handoverLock).
    std::vector<std::pair<int32_t, std::vector<DSOwnedEntry>>> handover;
    RecordMutex handoverLock{"dsasynchandover"};
    std::vector<DataRegistryEntry> registry;
    bool operator==(const DataState&) const = default;
};

extern DataState Data_State;  // the layer's one mutable record: its start, stop and reset own it

// Closes the files (each written file takes its target's place), frees the
// buffers and the containers, and leaves the record fresh.
void Data_Stop();
