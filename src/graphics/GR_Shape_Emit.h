// What the shape modules share: reserving batch room for untextured
// vertices and filling them at the current 2D depth.
#pragma once

#include "graphics/GR_3D.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_View.h"

#include <cstdint>

namespace GRShape {

inline SVertexColoured* Reserve16(int32_t type, int32_t count) {
    return static_cast<SVertexColoured*>(Graphics::ReserveVertices(type, nullptr, sizeof(SVertexColoured), count));
}

inline SVertexTextured* Reserve24(int32_t type, int32_t count) {
    return static_cast<SVertexTextured*>(Graphics::ReserveVertices(type, nullptr, sizeof(SVertexTextured), count));
}

inline void Put(SVertexColoured* v, float x, float y, uint32_t colour) {
    *v = SVertexColoured{x, y, GR_3D_GetDepth(), colour};
}

inline void Put(SVertexTextured* v, float x, float y, uint32_t colour) {
    *v = SVertexTextured{x, y, GR_3D_GetDepth(), colour, 0.0f, 0.0f};
}

inline float OffsetX() { return Graphics_State.view.drawOffsetX; }
inline float OffsetY() { return Graphics_State.view.drawOffsetY; }

}  // namespace GRShape
