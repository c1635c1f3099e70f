// The asynchronous stage of the frame: finished work (HTTP transfers, image
// downloads, dialogs, service results) reaches the game as an asynchronous
// "other" event with its data in a ds_map published as async_load for the
// length of that event, then destroyed. Producers leave a done request in
// the request list (data/DS_Async.h has the helpers); this stage delivers
// every done request, newest first.
#pragma once

#include "world/World_State.h"

#include <cstdint>


// The stage itself (the frame hooks' async).
void Run_HandleAsync();
// One event pass of other event number for 60 to 64, 67, 69 and 70;
// nothing for any other number.
void Run_PerformAsync(int32_t number);

// An "other" event pass of number with async_load naming map (-1: none)
// for its length; the outer value is put back after (an event may come
// while another asynchronous event runs). For producers that deliver at
// once (networking, platform services).
void Run_PerformAsyncWith(int32_t number, int32_t map);

// The Image Loaded event's map: "filename", "id", "http_status", "status".
int32_t Run_ImageLoadedMap(const char* url, int32_t index, int32_t httpStatus, int32_t status);
