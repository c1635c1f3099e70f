// The "Buffers.." built-in group: the buffer_ functions over the slot table
// of data/Buffer. Unlike most groups these handlers check their own
// argument count and kinds and report what is wrong (non-fatal).
#pragma once

// Registers the 24 buffer_ functions in their fixed order.
void Function_Buffer_Init();
