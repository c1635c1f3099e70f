// The highscore table: ten entries (name, score), highest first, read from
// "hiscore.dat" in the save area at start-up and written back at program end
// when it changed.
#pragma once

#include <cstdint>

constexpr int32_t kScoreEntries = 10;

// Every entry gets the nobody text and score 0.
void Run_Score_Init();
void Run_Score_Clear();
// Position 1..10; 0 / null outside.
int32_t Run_Score_Value(int32_t position);
const char* Run_Score_Name(int32_t position);
// Inserts before the first entry with a lower score (equal scores stay
// above); nothing when no entry is lower. name may be null.
void Run_Score_Add(const char* name, int32_t score);
void Run_Score_Show();
// Reads "hiscore.dat" from the save area.
void Run_Score_Load();
// Writes "hiscore.dat" to the save area when the table changed.
void Run_Score_Save();
// A table file at a full path; a damaged or short file leaves what it cannot
// read as it was.
void Run_Score_ReadFile(const char* path);
void Run_Score_WriteFile(const char* path);
// The name given to every entry when the table is cleared (highscore_set_strings).
void Run_Score_SetNobody(const char* text);
// Program end: frees the names.
void Run_Score_Free();
