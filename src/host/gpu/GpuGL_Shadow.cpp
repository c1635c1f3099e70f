// The context's record of the GL state the device sets: each setting is
// compared with what GL already holds and sent only when it differs.
#include "host/gpu/GpuGL_Shadow.h"

#include <cstdlib>
#include <cstring>

namespace {

const GLenum kCaps[GpuGLShadow::CAP_COUNT] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

bool GpuGLShadow::SendsAll() {
    const char* v = std::getenv("QM_GL_SHADOW");
    return v && std::strcmp(v, "0") == 0;
}

bool GpuGLShadow::Sampler::operator==(const Sampler& o) const {
    return name == o.name && std::memcmp(&settings, &o.settings, sizeof settings) == 0;
}

bool GpuGLShadow::AttribState::operator==(const AttribState& o) const {
    if (on != o.on) return false;
    if (!on) return true;
    return format.size == o.format.size && format.type == o.format.type && format.normalized == o.format.normalized &&
           format.offset == o.format.offset && format.binding == o.format.binding;
}

void GpuGLShadow::ForgetTexture(uint32_t name) {
    for (Known<uint32_t>& t : textures_) {
        if (t.value == name) t.known = false;
    }
}

void GpuGLShadow::ForgetVertexArray(uint32_t name) {
    if (vertexArray_.value == name) vertexArray_.known = false;
    if (attribVao_ != name) return;
    attribVao_ = 0;
    for (Known<AttribState>& a : attribs_) a.known = false;
}

void GpuGLShadow::Capability(Cap cap, bool on) {
    if (!caps_[cap].Differs(on)) return;
    if (on) gGL.Enable(kCaps[cap]);
    else gGL.Disable(kCaps[cap]);
}

void GpuGLShadow::ColorMask(uint32_t target, uint32_t rgbaBits) {
    if (!colourMasks_[target].Differs(rgbaBits & 0xF)) return;
    gGL.ColorMaski(target, (rgbaBits & 1) != 0, (rgbaBits & 2) != 0, (rgbaBits & 4) != 0, (rgbaBits & 8) != 0);
}

void GpuGLShadow::BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    if (blendFunc_.Differs({{src, dst, srcAlpha, dstAlpha}})) gGL.BlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
}

void GpuGLShadow::BlendEquation(GLenum colour, GLenum alpha) {
    if (equation_.Differs({{colour, alpha}})) gGL.BlendEquationSeparate(colour, alpha);
}

void GpuGLShadow::BlendColour(const float rgba[4]) {
    if (blendColour_.Differs({{Bits(rgba[0]), Bits(rgba[1]), Bits(rgba[2]), Bits(rgba[3])}}))
        gGL.BlendColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void GpuGLShadow::DepthFunc(GLenum func) {
    if (depthFunc_.Differs(func)) gGL.DepthFunc(func);
}

void GpuGLShadow::DepthMask(bool write) {
    if (depthMask_.Differs(write)) gGL.DepthMask(write ? GL_TRUE : GL_FALSE);
}

void GpuGLShadow::StencilFunc(GLenum func, GLint ref, GLuint mask) {
    if (stencilFunc_.Differs({{func, ref, mask}})) gGL.StencilFunc(func, ref, mask);
}

void GpuGLShadow::StencilOp(GLenum fail, GLenum zfail, GLenum pass) {
    if (stencilOp_.Differs({{fail, zfail, pass}})) gGL.StencilOp(fail, zfail, pass);
}

void GpuGLShadow::StencilMask(GLuint mask) {
    if (stencilMask_.Differs(mask)) gGL.StencilMask(mask);
}

void GpuGLShadow::CullFace(GLenum front, GLenum cull) {
    const Ints4 before = cull_.value;
    const bool known = cull_.known && !kSendAll;
    if (!cull_.Differs({{front, cull}})) return;
    if (!known || before.v[0] != front) gGL.FrontFace(front);
    if (!known || before.v[1] != cull) gGL.CullFace(cull);
}

void GpuGLShadow::PolygonMode(GLenum mode) {
    if (polygonMode_.Differs(mode)) gGL.PolygonMode(GL_FRONT_AND_BACK, mode);
}

void GpuGLShadow::Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (viewport_.Differs({{x, y, width, height}})) gGL.Viewport(x, y, width, height);
}

void GpuGLShadow::DepthRange(float nearZ, float farZ) {
    if (depthRange_.Differs({{Bits(nearZ), Bits(farZ)}})) gGL.DepthRangef(nearZ, farZ);
}

void GpuGLShadow::Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (scissor_.Differs({{x, y, width, height}})) gGL.Scissor(x, y, width, height);
}

void GpuGLShadow::BindDrawFramebuffer(uint32_t name) {
    if (drawFramebuffer_.Differs(name)) gGL.BindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
}

void GpuGLShadow::BindVertexArray(uint32_t name) {
    if (vertexArray_.Differs(name)) gGL.BindVertexArray(name);
}

void GpuGLShadow::BindTextureUnit(uint32_t unit, uint32_t texture) {
    if (unit >= kGpuGLShadowUnits) {
        gGL.BindTextureUnit(unit, texture);
        return;
    }
    if (textures_[unit].Differs(texture)) gGL.BindTextureUnit(unit, texture);
}

void GpuGLShadow::BindSampler(uint32_t unit, uint32_t sampler) {
    if (unit >= kGpuGLShadowUnits) {
        gGL.BindSampler(unit, sampler);
        return;
    }
    if (samplers_[unit].Differs(sampler)) gGL.BindSampler(unit, sampler);
}

void GpuGLShadow::SamplerParameters(uint32_t unit, uint32_t sampler, const SamplerSettings& s) {
    Known<Sampler>* record = unit < kGpuGLShadowUnits ? &samplerSettings_[unit] : nullptr;
    Sampler before;
    bool known = false;
    if (record) {
        // Another sampler object in this unit's record: nothing of it is known.
        if (record->known && record->value.name != sampler) record->known = false;
        before = record->value;
        known = record->known && !kSendAll;
        if (!record->Differs({sampler, s})) return;
    }
    const SamplerSettings& b = before.settings;
    if (!known || b.mag != s.mag) gGL.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s.mag);
    if (!known || b.min != s.min) gGL.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, s.min);
    if (!known || b.wrapS != s.wrapS) gGL.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, s.wrapS);
    if (!known || b.wrapT != s.wrapT) gGL.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, s.wrapT);
    if (!known || std::memcmp(b.border, s.border, sizeof b.border) != 0)
        gGL.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, s.border);
}

void GpuGLShadow::VertexAttrib(uint32_t vao, uint32_t location, const Attrib& a) {
    if (vao != attribVao_) {
        ForgetVertexArray(attribVao_);
        attribVao_ = vao;
    }
    Known<AttribState>* record = location < kGpuGLShadowAttribs ? &attribs_[location] : nullptr;
    AttribState before;
    bool known = false;
    if (record) {
        before = record->value;
        known = record->known && !kSendAll;
        if (!record->Differs({a.enabled, a.enabled ? a : Attrib()})) return;
    }
    if (!a.enabled) {
        gGL.DisableVertexArrayAttrib(vao, location);
        return;
    }
    if (!known || !before.on) gGL.EnableVertexArrayAttrib(vao, location);
    const Attrib& b = before.format;
    if (!known || !before.on || b.size != a.size || b.type != a.type || b.normalized != a.normalized ||
        b.offset != a.offset)
        gGL.VertexArrayAttribFormat(vao, location, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.offset);
    if (!known || !before.on || b.binding != a.binding) gGL.VertexArrayAttribBinding(vao, location, a.binding);
}

void GpuGLShadow::ConstantAttrib(uint32_t location, const float value[4]) {
    if (location < kGpuGLShadowAttribs &&
        !constants_[location].Differs({{Bits(value[0]), Bits(value[1]), Bits(value[2]), Bits(value[3])}}))
        return;
    gGL.VertexAttrib4f(location, value[0], value[1], value[2], value[3]);
}
