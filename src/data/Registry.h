// The emulated registry: name/value texts (names compared without regard to
// letter case, values always text), kept for the game in a file of ours in
// its save area. The file is read on first use and written whole, through a
// new file renamed over the old, after every change.
#pragma once

// The value of name (valid until the next change), or null when absent.
const char* Registry_Read(const char* name);
// Sets the value, appending a new entry when the name is absent.
void Registry_Write(const char* name, const char* value);
// Forgets every entry (the file stays); the next use reads it again.
void Registry_Free();
// The file's name in the save area.
extern const char* const kRegistryFileName;
