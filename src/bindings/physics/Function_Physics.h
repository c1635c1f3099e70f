// The "Physics.." built-ins: the world, fixture templates, forces, overlap
// tests, joints and debug drawing, registered in their fixed order.
#pragma once

void Function_Physics_Init();
