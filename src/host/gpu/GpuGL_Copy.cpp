#include "host/gpu/GpuGL_Copy.h"

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Program.h"
#include "host/gpu/GpuGL_Shadow.h"

namespace {

// One triangle that covers the viewport; clipping trims it.
const char* const kFetchVertex = R"(#version 450 core
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Window coordinates count memory rows on both sides, whatever the clip
// origin, so the texel under each pixel is a plain offset away.
const char* const kFetchFragment = R"(#version 450 core
uniform sampler2D u_source;
uniform ivec2 u_offset;
uniform int u_level;
layout(location = 0) out vec4 o_colour;
void main() {
    o_colour = texelFetch(u_source, ivec2(gl_FragCoord.xy) + u_offset, u_level);
}
)";

// The rectangle as two triangles over the viewport: u_position holds the
// clip-space corners of its first and last row's ends, u_texture the
// texture coordinates there.
const char* const kRectVertex = R"(#version 450 core
uniform vec4 u_position;
uniform vec4 u_texture;
out vec2 v_tex;
void main() {
    const int corner[6] = int[6](0, 1, 2, 2, 3, 0);
    int c = corner[gl_VertexID];
    vec2 unit = vec2(c == 1 || c == 2 ? 1.0 : 0.0, c >= 2 ? 1.0 : 0.0);
    gl_Position = vec4(mix(u_position.xy, u_position.zw, unit), 0.0, 1.0);
    v_tex = mix(u_texture.xy, u_texture.zw, unit);
}
)";

// Only the plain copy: llvmpipe 22's rectangle path put red and blue in each
// other's place when a shader that rebuilt the colour from .rgb and a
// constant drew into the window.
const char* const kRectFragment = R"(#version 450 core
uniform sampler2D u_source;
in vec2 v_tex;
layout(location = 0) out vec4 o_colour;
void main() {
    o_colour = texture(u_source, v_tex);
}
)";

uint32_t Build(const char* vertexSource, const char* fragmentSource, std::string* error) {
    const char* const vertex[] = {vertexSource};
    const char* const fragment[] = {fragmentSource};
    const uint32_t program = GpuGL_BuildProgram(vertex, 1, fragment, 1, error);
    if (!program) return 0;
    const int32_t sampler = gGL.GetUniformLocation(program, "u_source");
    if (sampler >= 0) gGL.ProgramUniform1i(program, sampler, 0);
    return program;
}

uint32_t MakeSampler(GLint filter) {
    uint32_t sampler = 0;
    gGL.CreateSamplers(1, &sampler);
    gGL.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    gGL.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    gGL.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gGL.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

// The raster switches every copy needs, over the given viewport.
void PrepareRaster(GpuGLShadow* gl, int32_t x, int32_t y, int32_t width, int32_t height) {
    gl->Capability(GpuGLShadow::CAP_SCISSOR_TEST, false);
    gl->Capability(GpuGLShadow::CAP_BLEND, false);
    gl->Capability(GpuGLShadow::CAP_DEPTH_TEST, false);
    gl->Capability(GpuGLShadow::CAP_STENCIL_TEST, false);
    gl->Capability(GpuGLShadow::CAP_CULL_FACE, false);
    gl->PolygonMode(GL_FILL);
    gl->ColorMask(0, 0xF);
    gl->Viewport(x, y, width, height);
}

void DrawRect(GpuGLShadow* gl, const GpuGLCopyProgram& copy, uint32_t sampler, uint32_t texture, const float position[4],
              const float coords[4]) {
    gGL.UseProgram(copy.rect);
    gGL.ProgramUniform4fv(copy.rect, copy.positionLocation, 1, position);
    gGL.ProgramUniform4fv(copy.rect, copy.textureLocation, 1, coords);
    gl->BindTextureUnit(0, texture);
    gl->BindSampler(0, sampler);
    gl->BindVertexArray(copy.vao);
    gGL.DrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

bool GpuGLCopy_Create(GpuGLCopyProgram* copy, std::string* error) {
    copy->fetch = Build(kFetchVertex, kFetchFragment, error);
    copy->rect = copy->fetch ? Build(kRectVertex, kRectFragment, error) : 0;
    if (!copy->rect) {
        GpuGLCopy_Destroy(copy);
        return false;
    }
    copy->offsetLocation = gGL.GetUniformLocation(copy->fetch, "u_offset");
    copy->levelLocation = gGL.GetUniformLocation(copy->fetch, "u_level");
    copy->positionLocation = gGL.GetUniformLocation(copy->rect, "u_position");
    copy->textureLocation = gGL.GetUniformLocation(copy->rect, "u_texture");
    copy->nearest = MakeSampler(GL_NEAREST);
    copy->linear = MakeSampler(GL_LINEAR);
    gGL.CreateVertexArrays(1, &copy->vao);
    return true;
}

void GpuGLCopy_Destroy(GpuGLCopyProgram* copy) {
    for (uint32_t program : {copy->fetch, copy->rect}) {
        if (program) gGL.DeleteProgram(program);
    }
    for (uint32_t sampler : {copy->nearest, copy->linear}) {
        if (sampler) gGL.DeleteSamplers(1, &sampler);
    }
    if (copy->vao) gGL.DeleteVertexArrays(1, &copy->vao);
    *copy = GpuGLCopyProgram{};
}

void GpuGLCopy_Draw(GpuGLShadow* gl, const GpuGLCopyProgram& copy, uint32_t sourceTexture, int32_t level, uint32_t sourceWidth,
                    uint32_t sourceHeight, int32_t sourceX, int32_t sourceY, int32_t x, int32_t y, int32_t width,
                    int32_t height) {
    PrepareRaster(gl, x, y, width, height);
    if (level == 0 && sourceWidth > 0 && sourceHeight > 0) {
        // With the upper-left clip origin the viewport's first row is at +1.
        const float position[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        const float w = static_cast<float>(sourceWidth), h = static_cast<float>(sourceHeight);
        const float coords[4] = {static_cast<float>(sourceX) / w, static_cast<float>(sourceY) / h,
                                 static_cast<float>(sourceX + width) / w, static_cast<float>(sourceY + height) / h};
        DrawRect(gl, copy, copy.nearest, sourceTexture, position, coords);
        return;
    }
    gGL.UseProgram(copy.fetch);
    gGL.ProgramUniform2i(copy.fetch, copy.offsetLocation, sourceX - x, sourceY - y);
    gGL.ProgramUniform1i(copy.fetch, copy.levelLocation, level);
    gl->BindTextureUnit(0, sourceTexture);
    gl->BindSampler(0, 0);
    gl->BindVertexArray(copy.vao);
    gGL.DrawArrays(GL_TRIANGLES, 0, 3);
}

void GpuGLCopy_Present(GpuGLShadow* gl, const GpuGLCopyProgram& copy, uint32_t sourceTexture, bool scaled, int32_t windowWidth,
                       int32_t windowHeight) {
    PrepareRaster(gl, 0, 0, windowWidth, windowHeight);
    // The window's rows count from the bottom: the source's first row goes
    // to the viewport's last.
    const float position[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    const float coords[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    DrawRect(gl, copy, scaled ? copy.linear : copy.nearest, sourceTexture, position, coords);
}
