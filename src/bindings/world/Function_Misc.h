// The pieces of the "Misc.." group that tests look at apart from the table.
#pragma once

#include <cstdint>

// The scheduling niceness set_program_priority asks for at a level; no level
// asks for more than "high": real-time scheduling is never requested.
int32_t Misc_PriorityNice(int32_t level);
