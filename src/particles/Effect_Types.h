// The effect types' indices, shared by the effect modules of this folder.
#pragma once

#include "particles/Effect.h"

#include <cstdint>

struct EffectTypes {
    bool made = false;
    int32_t explosionA[3] = {-1, -1, -1}, explosionB[3] = {-1, -1, -1};
    int32_t ring[3] = {-1, -1, -1}, ellipse[3] = {-1, -1, -1}, firework[3] = {-1, -1, -1};
    int32_t smoke[3] = {-1, -1, -1}, smokeUp[3] = {-1, -1, -1}, star[3] = {-1, -1, -1};
    int32_t spark[3] = {-1, -1, -1}, flare[3] = {-1, -1, -1}, cloud[3] = {-1, -1, -1};
    int32_t rain = -1, snow = -1;
};
extern EffectTypes Effect_Types;

EffectRoom Effect_Room();
