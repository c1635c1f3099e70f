// Pixel-exact copies between colour targets drawn as one triangle instead of
// a framebuffer blit. A software rasteriser serves an unscaled blit as a copy
// on the calling thread, which first waits for every queued draw into the
// source; a draw joins the queue, so the caller carries on at once.
#pragma once

#include <cstdint>
#include <string>

struct GpuGLCopyProgram {
    uint32_t program = 0;
    uint32_t vao = 0;  // attribute-free: the triangle comes from the vertex index
    int32_t offsetLocation = -1;
    int32_t levelLocation = -1;
};

bool GpuGLCopy_Create(GpuGLCopyProgram* copy, std::string* error);
void GpuGLCopy_Destroy(GpuGLCopyProgram* copy);

// Copies width x height pixels of a level of the source texture at
// (sourceX, sourceY) to (x, y) of the draw framebuffer bound by the caller,
// rows in memory order both sides. Leaves the program, vertex array, texture
// unit 0, viewport and the raster switches it needs changed: the device sets
// its own again before its next draw.
void GpuGLCopy_Draw(const GpuGLCopyProgram& copy, uint32_t sourceTexture, int32_t level, int32_t sourceX,
                    int32_t sourceY, int32_t x, int32_t y, int32_t width, int32_t height);
