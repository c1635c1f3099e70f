// Pixel copies between colour targets and the scaled present into the window,
// drawn instead of framebuffer blits. llvmpipe serves an unscaled blit as a
// copy on the calling thread; a draw is rasterised with the rest of the
// queued work. (A present at the window's own size is such a blit: it ends
// the frame anyway, and the copy saves a scene.)
// Level-0 copies and the present are drawn as a screen-aligned rectangle
// sampled with texture(), the shape llvmpipe's 8-bit rectangle path takes.
#pragma once

#include <cstdint>
#include <string>

class GpuGLShadow;

struct GpuGLCopyProgram {
    uint32_t fetch = 0;    // any level, texel by texel
    uint32_t rect = 0;     // level 0
    uint32_t vao = 0;      // attribute-free: corners come from the vertex index
    uint32_t nearest = 0, linear = 0;  // sampler objects, clamped at the edges
    int32_t offsetLocation = -1;
    int32_t levelLocation = -1;
    int32_t positionLocation = -1;
    int32_t textureLocation = -1;
};

bool GpuGLCopy_Create(GpuGLCopyProgram* copy, std::string* error);
void GpuGLCopy_Destroy(GpuGLCopyProgram* copy);

// Copies width x height pixels of a level of the source texture (of
// sourceWidth x sourceHeight at that level) at (sourceX, sourceY) to (x, y)
// of the draw framebuffer bound by the caller, rows in memory order both
// sides. Leaves the program, vertex array, texture unit 0, its sampler, the
// viewport and the raster switches it needs changed (all but the program
// set through gl, so its record stays true): the device sets its own again
// before its next draw.
void GpuGLCopy_Draw(GpuGLShadow* gl, const GpuGLCopyProgram& copy, uint32_t sourceTexture, int32_t level, uint32_t sourceWidth,
                    uint32_t sourceHeight, int32_t sourceX, int32_t sourceY, int32_t x, int32_t y, int32_t width,
                    int32_t height);

// Draws the whole source texture over the window's framebuffer (bound by the
// caller) of windowWidth x windowHeight, its first row at the top, filtered
// when the sizes differ; alpha goes over as stored. Leaves state changed as
// GpuGLCopy_Draw does.
void GpuGLCopy_Present(GpuGLShadow* gl, const GpuGLCopyProgram& copy, uint32_t sourceTexture, bool scaled, int32_t windowWidth,
                       int32_t windowHeight);
