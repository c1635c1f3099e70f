// The "File.." built-in group. Function_File_Init clears the file slots and
// registers the text, binary and legacy file built-ins, then the INI and
// registry ones; Function_FileSystem_Init registers the file-system, file
// name, parameter and execution ones, which follow the HTTP and JSON
// built-ins in the group.
#pragma once

void Function_File_Init();
void Function_FileSystem_Init();
