// The physics layer's answers to the world layer's hooks: worlds made,
// copied and destroyed with their rooms, bodies made and removed with their
// instances, the frame's physics stage and the phy_ variables.
#pragma once

#include <cstdint>

struct CGameInstance;
struct CGameRoom;
struct CValue;
class SaveWriter;
class CPhysicsWorld;

void Physics_CreateRoomWorld(CGameRoom* room);
void Physics_CopyRoomWorld(CGameRoom* to, const CGameRoom* from);
void Physics_DestroyRoomWorld(CGameRoom* room);
// The body of an instance of a physics object, from the object's
// properties, in the room's world.
void Physics_CreateInstanceBody(CGameInstance* instance, CGameRoom* room);
void Physics_RemoveInstanceBody(CGameInstance* instance);
// The motion stage of a room with a world; always true (the frame's own
// motion and collisions are skipped).
bool Physics_Step(bool anyPath);
// A world for the running room made or rescaled by script; false when
// there is no room (the caller reports).
bool Physics_CreateCurrentWorld(float scale);

bool Physics_GetVariable(int32_t variable, CGameInstance* instance, int32_t index, CValue* value);
bool Physics_SetVariable(int32_t variable, CGameInstance* instance, int32_t index, CValue* value);
// The debugger's eighteen physics values of an instance's record, read as
// the phy_ variables read them (a value that cannot be read is 0); false,
// with nothing written, for an instance without a body.
bool Physics_WriteDebugFields(SaveWriter& out, CGameInstance* instance);

// Program end: every template and joint record.
void Physics_Free();
