// The context's record of the GL state the device sets: each setting is
// compared with what GL already holds and sent only when it differs.
#include "host/gpu/GpuGL_Shadow.h"

#include <cstdlib>
#include <cstring>

namespace {

// Indexed by the Cap enumerators, so the order here must follow CAP_BLEND to CAP_SCISSOR_TEST; a
// new Cap needs its GL name at the same position.
const GLenum kCaps[GpuGLShadow::CAP_COUNT] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

// Just the exact text "0" switches the comparing off; an unset variable leaves it on. The result
// is taken once into kSendAll during static initialisation, so changing the variable later in the
// run has no effect.
bool GpuGLShadow::SendsAll() {
    const char* v = std::getenv("QM_GL_SHADOW");
    return v && std::strcmp(v, "0") == 0;
}

// The settings are compared as raw bytes, which works because SamplerSettings is four GLint and
// four float with no padding between them. A field that introduced padding could make equal
// settings look different.
bool GpuGLShadow::Sampler::operator==(const Sampler& o) const {
    return name == o.name && std::memcmp(&settings, &o.settings, sizeof settings) == 0;
}

// Two attributes that are off are equal whatever their formats hold, since GL reads no array for
// either.
bool GpuGLShadow::AttribState::operator==(const AttribState& o) const {
    if (on != o.on) return false;
    if (!on) return true;
    return format.size == o.format.size && format.type == o.format.type && format.normalized == o.format.normalized &&
           format.offset == o.format.offset && format.binding == o.format.binding;
}

// Call this when a texture is deleted, before its name can be used for a new one. Otherwise the
// bind of the new texture would look unchanged and be skipped.
void GpuGLShadow::ForgetTexture(uint32_t name) {
    for (Known<uint32_t>& t : textures_) {
        if (t.value == name) t.known = false;
    }
    // GL keeps a deleted texture in a framebuffer it is attached to (not the
    // bound one) until it is detached, while its name may come back as
    // another texture's.
    for (Framebuffer& f : framebuffers_) {
        // A record with name 0 is free and has no framebuffer to detach from.
        if (f.name == 0) continue;
        for (uint32_t i = 0; i < kAttachments; ++i) {
            Known<Attachment>& a = f.attachments[i];
            if (!a.known || a.value.texture != name) continue;
            // When depth and stencil hold the same texture, one call detaches both. The stencil
            // entry is then cleared as well, so the loop's next step, i = 5, no longer matches the
            // name and sends nothing.
            const bool both = i == 4 && f.attachments[5].known && f.attachments[5].value.texture == name;
            const GLenum point = i < 4 ? GL_COLOR_ATTACHMENT0 + i
                                 : both ? GL_DEPTH_STENCIL_ATTACHMENT
                                 : i == 4 ? GL_DEPTH_ATTACHMENT
                                          : GL_STENCIL_ATTACHMENT;
            gGL.NamedFramebufferTexture(f.name, point, 0, 0);
            // The entry stays known, now as "nothing attached", which is what GL holds after the
            // call. Asking for the same point to be detached again is therefore skipped, while
            // attaching any texture is sent.
            a.value = {};
            if (both) f.attachments[5].value = {};
            f.complete = false;
        }
    }
}

// The whole record is reset, which also frees its slot for another framebuffer. The draw binding
// becomes unknown because GL goes back to framebuffer 0 when the bound one is deleted.
void GpuGLShadow::ForgetFramebuffer(uint32_t name) {
    if (drawFramebuffer_.value == name) drawFramebuffer_.known = false;
    for (Framebuffer& f : framebuffers_) {
        if (f.name == name) f = Framebuffer();
    }
}

// The attribute records describe one vertex array at a time, so they are dropped only when name is
// that one. VertexAttrib also calls this when it moves on to another vertex array; the cost is at
// most one repeated bind.
void GpuGLShadow::ForgetVertexArray(uint32_t name) {
    if (vertexArray_.value == name) vertexArray_.known = false;
    if (attribVao_ != name) return;
    attribVao_ = 0;
    for (Known<AttribState>& a : attribs_) a.known = false;
}

// Differs has already stored the new value when it returns true, so each method here must go on to
// send it, or the record and GL would part ways.
void GpuGLShadow::Capability(Cap cap, bool on) {
    if (!caps_[cap].Differs(on)) return;
    if (on) gGL.Enable(kCaps[cap]);
    else gGL.Disable(kCaps[cap]);
}

// target indexes the four kept masks and must be 0 to 3. Only the low four bits are compared, so
// 0x1F after 0x0F sends nothing.
void GpuGLShadow::ColorMask(uint32_t target, uint32_t rgbaBits) {
    if (!colourMasks_[target].Differs(rgbaBits & 0xF)) return;
    gGL.ColorMaski(target, (rgbaBits & 1) != 0, (rgbaBits & 2) != 0, (rgbaBits & 4) != 0, (rgbaBits & 8) != 0);
}

// The record holds int64_t values, wide enough for both GLenum and signed GLint settings; slots
// that a setting does not use stay 0 and always compare equal.
void GpuGLShadow::BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    if (blendFunc_.Differs({{src, dst, srcAlpha, dstAlpha}})) gGL.BlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
}

void GpuGLShadow::BlendEquation(GLenum colour, GLenum alpha) {
    if (equation_.Differs({{colour, alpha}})) gGL.BlendEquationSeparate(colour, alpha);
}

// Compared by bits but sent as the original floats.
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

// Two GL calls share one record. The old pair must be copied before Differs overwrites it, so that
// each half can then be compared alone: going from (GL_CCW, GL_BACK) to (GL_CCW, GL_FRONT) sends
// only glCullFace. With nothing known, or with kSendAll, both are sent.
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

// The first free slot is only remembered while the search goes on, because fbo may have its record
// further along. Slots are given back only by ForgetFramebuffer and Invalidate. With all eight
// taken the result is null, and callers must then send without comparing.
GpuGLShadow::Framebuffer* GpuGLShadow::FramebufferRecord(uint32_t fbo) {
    Framebuffer* free = nullptr;
    for (Framebuffer& f : framebuffers_) {
        if (f.name == fbo) return &f;
        if (f.name == 0 && !free) free = &f;
    }
    if (free) free->name = fbo;
    return free;
}

namespace {

// Colours 0 to 3, then depth and stencil; a depth-stencil attachment is both.
int32_t AttachmentIndex(GLenum attachment) {
    // Colour attachments past the fourth fall through to -1, which FramebufferTexture takes as
    // "not recorded".
    if (attachment >= GL_COLOR_ATTACHMENT0 && attachment < GL_COLOR_ATTACHMENT0 + 4)
        return static_cast<int32_t>(attachment - GL_COLOR_ATTACHMENT0);
    if (attachment == GL_DEPTH_ATTACHMENT || attachment == GL_DEPTH_STENCIL_ATTACHMENT) return 4;
    if (attachment == GL_STENCIL_ATTACHMENT) return 5;
    return -1;
}

}  // namespace

void GpuGLShadow::FramebufferTexture(uint32_t fbo, GLenum attachment, uint32_t texture, GLint level) {
    Framebuffer* f = FramebufferRecord(fbo);
    const int32_t at = AttachmentIndex(attachment);
    if (f && at >= 0) {
        // Without a texture the level means nothing, so it is stored as 0 and two detaches with
        // different levels compare equal.
        const Attachment v = {texture, texture ? level : 0};
        if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
            Known<Attachment>& depth = f->attachments[4];
            Known<Attachment>& stencil = f->attachments[5];
            // Both halves have to match before the call is skipped. If only depth matched, the
            // stencil point could still hold another texture.
            const bool same = depth.known && stencil.known && depth.value == v && stencil.value == v;
            if (same && !kSendAll) return;
            // Called to store v in both entries; the results are not needed, since the call to GL
            // follows in any case.
            depth.Differs(v);
            stencil.Differs(v);
        } else if (!f->attachments[at].Differs(v)) {
            return;
        }
        f->complete = false;
    } else if (f) {
        // An attachment point without a record is always sent, but it can still change whether the
        // framebuffer is complete.
        f->complete = false;
    }
    gGL.NamedFramebufferTexture(fbo, attachment, texture, level);
}

void GpuGLShadow::FramebufferDrawBuffers(uint32_t fbo, GLsizei count, const GLenum* buffers) {
    Framebuffer* f = FramebufferRecord(fbo);
    if (f && count <= 4) {
        Ints4 v;
        // Unused slots get -1, which no GLenum can be, so a list of one buffer differs from the
        // same buffer followed by GL_NONE: {A, -1, -1, -1} against {A, 0, -1, -1}.
        for (GLsizei i = 0; i < 4; ++i) v.v[i] = i < count ? static_cast<int64_t>(buffers[i]) : -1;
        if (!f->drawBuffers.Differs(v)) return;
        f->complete = false;
    } else if (f) {
        // More than four buffers do not fit the record. It must become unknown, or a later short
        // list equal to the one from before would be skipped.
        f->drawBuffers.known = false;
        f->complete = false;
    }
    gGL.NamedFramebufferDrawBuffers(fbo, count, buffers);
}

void GpuGLShadow::FramebufferReadBuffer(uint32_t fbo, GLenum buffer) {
    Framebuffer* f = FramebufferRecord(fbo);
    if (f && !f->readBuffer.Differs(buffer)) return;
    gGL.NamedFramebufferReadBuffer(fbo, buffer);
}

// Only a positive answer is kept. An incomplete framebuffer is asked about again on every call,
// until GL reports it complete.
bool GpuGLShadow::FramebufferComplete(uint32_t fbo) {
    Framebuffer* f = FramebufferRecord(fbo);
    if (f && f->complete && !kSendAll) return true;
    const bool complete = gGL.CheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (f) f->complete = complete;
    return complete;
}

void GpuGLShadow::BindVertexArray(uint32_t name) {
    if (vertexArray_.Differs(name)) gGL.BindVertexArray(name);
}

void GpuGLShadow::BindTextureUnit(uint32_t unit, uint32_t texture) {
    // Units past the kept ones have no record, and indexing the array with them would read beyond
    // its end.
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
        // The old settings are copied out before Differs replaces them, so that each parameter can
        // be compared below and only the changed ones sent. Without a record, known stays false
        // and all five go out.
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
    // Moving to another vertex array drops every attribute record, so alternating between two of
    // them sends their attributes in full each time.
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
        // A disabled attribute is stored with an empty format. GL's own format is then no longer
        // recorded, which is why the tests below also ask for before.on and send format and
        // binding again once it is enabled.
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
    // The range test comes first so that Differs never indexes past the array; a location beyond
    // it goes straight to the call.
    if (location < kGpuGLShadowAttribs &&
        !constants_[location].Differs({{Bits(value[0]), Bits(value[1]), Bits(value[2]), Bits(value[3])}}))
        return;
    gGL.VertexAttrib4f(location, value[0], value[1], value[2], value[3]);
}
