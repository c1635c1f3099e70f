// The device, service and partner built-ins shared by every platform the
// tool targets, and the Windows 8 group; on this desktop most services do
// not exist, and their functions check their arguments and give a fixed
// answer.
#pragma once

// Loads the achievement queue, starts this platform's services (none), then
// registers the group's 190 functions in their fixed order.
void Nimb_Functions_Init();
// The 30 win8_* functions, right after the group above.
void Function_Win8_Init();
