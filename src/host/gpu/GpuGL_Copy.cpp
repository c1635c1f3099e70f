#include "host/gpu/GpuGL_Copy.h"

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Program.h"

namespace {

// One triangle that covers the viewport; clipping trims it.
const char* const kCopyVertex = R"(#version 450 core
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Window coordinates count memory rows on both sides, whatever the clip
// origin, so the texel under each pixel is a plain offset away.
const char* const kCopyFragment = R"(#version 450 core
uniform sampler2D u_source;
uniform ivec2 u_offset;
uniform int u_level;
layout(location = 0) out vec4 o_colour;
void main() {
    o_colour = texelFetch(u_source, ivec2(gl_FragCoord.xy) + u_offset, u_level);
}
)";

}  // namespace

bool GpuGLCopy_Create(GpuGLCopyProgram* copy, std::string* error) {
    const char* const vertex[] = {kCopyVertex};
    const char* const fragment[] = {kCopyFragment};
    copy->program = GpuGL_BuildProgram(vertex, 1, fragment, 1, error);
    if (!copy->program) return false;
    copy->offsetLocation = gGL.GetUniformLocation(copy->program, "u_offset");
    copy->levelLocation = gGL.GetUniformLocation(copy->program, "u_level");
    const int32_t sampler = gGL.GetUniformLocation(copy->program, "u_source");
    if (sampler >= 0) gGL.ProgramUniform1i(copy->program, sampler, 0);
    gGL.CreateVertexArrays(1, &copy->vao);
    return true;
}

void GpuGLCopy_Destroy(GpuGLCopyProgram* copy) {
    if (copy->program) gGL.DeleteProgram(copy->program);
    if (copy->vao) gGL.DeleteVertexArrays(1, &copy->vao);
    *copy = GpuGLCopyProgram{};
}

void GpuGLCopy_Draw(const GpuGLCopyProgram& copy, uint32_t sourceTexture, int32_t level, int32_t sourceX,
                    int32_t sourceY, int32_t x, int32_t y, int32_t width, int32_t height) {
    gGL.Disable(GL_SCISSOR_TEST);
    gGL.Disable(GL_BLEND);
    gGL.Disable(GL_DEPTH_TEST);
    gGL.Disable(GL_STENCIL_TEST);
    gGL.Disable(GL_CULL_FACE);
    gGL.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gGL.ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gGL.Viewport(x, y, width, height);
    gGL.UseProgram(copy.program);
    gGL.ProgramUniform2i(copy.program, copy.offsetLocation, sourceX - x, sourceY - y);
    gGL.ProgramUniform1i(copy.program, copy.levelLocation, level);
    gGL.BindTextureUnit(0, sourceTexture);
    gGL.BindSampler(0, 0);
    gGL.BindVertexArray(copy.vao);
    gGL.DrawArrays(GL_TRIANGLES, 0, 3);
}
