// Path helpers, the per-run temporary folder. Names that games pass use '\'
// and '/' alike as separators. Results are new tracked blocks the caller frees.
#pragma once

char* File_GetCurrentDirectory();
bool File_Exists(const char* path);           // a regular file
char* File_GetPath(const char* path);
char* File_GetDrive(const char* path);
char* File_GetName(const char* path);
char* File_GetExt(const char* path);
char* File_StripSlash(char* path);
bool File_CreateDirectory(char* path);
char* File_GetTempDirectory();
void File_InitTemp();
void File_DeleteTemp();
// Creates the folders that lead to a file path (not the file itself).
bool File_CreatePath(const char* filePath);
