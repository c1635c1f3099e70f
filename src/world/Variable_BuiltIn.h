// The engine's own script variables: the table of built-in variables is
// filled here at start-up, instance variables first (ids 0..77), then the
// game globals, the room layers, views and input, and last the six platform
// service variables. Ids follow the registration order, and the debugger and
// saved games depend on it, so the order below must not change.
#pragma once

#include "world/World_State.h"

#include <cstdint>

struct CGameInstance;
struct CValue;

// Clears the table and registers every built-in variable in order.
void Variable_BuiltIn_Init();
void Variable_BuiltIn_InitInstance();
// Ends with Nimb_Functions_InitVariables.
void Variable_BuiltIn_InitGlobal();
// os_type, os_device, os_version, os_browser, browser_width, browser_height.
void Nimb_Functions_InitVariables();

// Number of instance variables (they take ids 0 .. count - 1).
constexpr int32_t kBuiltinInstanceVariableCount = 78;

// The phy_ instance variables in registration order: the writable ones,
// then the read-only ones.
enum PhysicsVariable : int32_t {
    PHY_ROTATION,
    PHY_POSITION_X,
    PHY_POSITION_Y,
    PHY_ANGULAR_VELOCITY,
    PHY_LINEAR_VELOCITY_X,
    PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X,
    PHY_SPEED_Y,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    PHY_MASS,
    PHY_INERTIA,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_COLLISION_POINTS,
    PHY_COLLISION_X,
    PHY_COLLISION_Y,
    PHY_COL_NORMAL_X,
    PHY_COL_NORMAL_Y,
    PHY_VARIABLE_COUNT
};
constexpr int32_t kPhysicsWritableCount = PHY_MASS;

