// CRC-32 over bytes (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, no
// final inversion), used to turn text and real keys into integer hash keys.
// The tables are built at compile time, so every function is usable from any
// thread at any moment.
#pragma once

#include <cstddef>
#include <cstdint>

// Kept for the start-up sequence; the tables already exist.
void Crc32_InitTable();
// Over the bytes before the terminator; null counts as the empty text.
uint32_t Crc32_String(const char* text);
// Over exactly length bytes, zero bytes included.
uint32_t Crc32_Buffer(const void* data, size_t length);
// The 256-entry one-byte table.
const uint32_t* Crc32_Table();
