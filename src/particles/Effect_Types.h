// The effect types' indices, shared by the effect modules of this folder.
#pragma once

#include "particles/Effect.h"
#include "particles/Particles_State.h"

#include <cstdint>

EffectRoom Effect_Room();
