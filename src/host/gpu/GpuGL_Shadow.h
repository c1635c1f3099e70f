// What the GL context holds of the state the device sets around its draws,
// kept by the context so that each setting is sent only when it differs:
// Mesa takes most unchanged settings cheaply, but each call still costs the
// drawing thread its way through the driver's entry and checks, and the
// device used to send its whole raster state, sampler settings and vertex
// layout for nearly every draw.
//
// Every path of the backend that sets this state goes through here. A
// setting not known (after Invalidate, or before the first) is always sent.
// Whatever changes this state behind the record's back (a new or reset
// device, a name deleted and maybe made again) must say so here.
#pragma once

#include <cstdint>

#include "host/gpu/GpuGL_Api.h"

// Units (and their sampler objects) and attribute locations kept; any past
// these are always sent.
constexpr uint32_t kGpuGLShadowUnits = 16;
constexpr uint32_t kGpuGLShadowAttribs = 16;

class GpuGLShadow {
public:
    // QM_GL_SHADOW=0 in the environment sends every setting, as if nothing
    // were known (to compare the two ways on one build).
    static bool SendsAll();

    enum Cap : uint8_t { CAP_BLEND, CAP_DEPTH_TEST, CAP_STENCIL_TEST, CAP_CULL_FACE, CAP_SCISSOR_TEST, CAP_COUNT };

    // Forgets everything: the next setting of each kind is sent.
    void Invalidate() { *this = GpuGLShadow(); }
    // A texture deleted: bindings of it are unknown again (GL drops them,
    // and the name may come back as another texture). The framebuffers
    // recorded let go of it, which would otherwise keep its storage.
    void ForgetTexture(uint32_t name);
    // The device's vertex array deleted: its attributes are unknown again.
    void ForgetVertexArray(uint32_t name);
    // A framebuffer object deleted: its attachments are unknown again.
    void ForgetFramebuffer(uint32_t name);

    void Capability(Cap cap, bool on);
    void ColorMask(uint32_t target, uint32_t rgbaBits);  // bit 0 red .. bit 3 alpha
    void BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void BlendEquation(GLenum colour, GLenum alpha);
    void BlendColour(const float rgba[4]);
    void DepthFunc(GLenum func);
    void DepthMask(bool write);
    void StencilFunc(GLenum func, GLint ref, GLuint mask);
    void StencilOp(GLenum fail, GLenum zfail, GLenum pass);
    void StencilMask(GLuint mask);
    void CullFace(GLenum front, GLenum cull);  // front face, culled face
    void PolygonMode(GLenum mode);
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void DepthRange(float nearZ, float farZ);
    void Scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    void BindDrawFramebuffer(uint32_t name);
    // A framebuffer object's attachments and buffers. Attaching costs Mesa a
    // new validation of the framebuffer; the device's targets come round to
    // the same surfaces several times a frame.
    void FramebufferTexture(uint32_t fbo, GLenum attachment, uint32_t texture, GLint level);
    void FramebufferDrawBuffers(uint32_t fbo, GLsizei count, const GLenum* buffers);
    void FramebufferReadBuffer(uint32_t fbo, GLenum buffer);
    // Whether fbo is complete as a draw framebuffer, asked of GL only after
    // its attachments changed.
    bool FramebufferComplete(uint32_t fbo);
    void BindVertexArray(uint32_t name);
    void BindTextureUnit(uint32_t unit, uint32_t texture);
    void BindSampler(uint32_t unit, uint32_t sampler);

    // The settings of the device's sampler object of a unit.
    struct SamplerSettings {
        GLint mag = 0, min = 0, wrapS = 0, wrapT = 0;
        float border[4] = {};
    };
    void SamplerParameters(uint32_t unit, uint32_t sampler, const SamplerSettings& settings);

    // One attribute of vertex array vao: off, or its format and binding point.
    struct Attrib {
        bool enabled = false;
        GLint size = 0;
        GLenum type = 0;
        bool normalized = false;
        GLuint offset = 0, binding = 0;
    };
    void VertexAttrib(uint32_t vao, uint32_t location, const Attrib& attrib);
    // The value an attribute reads while it is off (context state).
    void ConstantAttrib(uint32_t location, const float value[4]);

    // Framebuffer objects and attachment points kept (colours 0 to 3, depth,
    // stencil; a depth-stencil attachment sets both); others are always sent.
    static constexpr uint32_t kFramebuffers = 8;
    static constexpr uint32_t kAttachments = 6;

private:
    static inline const bool kSendAll = SendsAll();
    template <typename T>
    struct Known {
        bool known = false;
        T value{};
        // True (and v now known) when v differs from what GL holds.
        bool Differs(const T& v) {
            if (known && value == v && !kSendAll) return false;
            known = true;
            value = v;
            return true;
        }
    };
    // Floats compared by their bits: -0 is not 0 to a shader.
    struct Bits4 {
        uint32_t v[4] = {};
        bool operator==(const Bits4&) const = default;
    };
    struct Ints4 {
        int64_t v[4] = {};
        bool operator==(const Ints4&) const = default;
    };
    struct Sampler {
        uint32_t name = 0;
        SamplerSettings settings;
        bool operator==(const Sampler& o) const;
    };
    struct AttribState {
        bool on = false;
        Attrib format;  // when on
        bool operator==(const AttribState& o) const;
    };

    Known<bool> caps_[CAP_COUNT];
    Known<uint32_t> colourMasks_[4];
    Known<Ints4> blendFunc_, equation_, stencilFunc_, stencilOp_, cull_, viewport_, scissor_;
    Known<Bits4> blendColour_, depthRange_;
    Known<GLenum> depthFunc_, polygonMode_;
    Known<bool> depthMask_;
    Known<GLuint> stencilMask_;
    Known<uint32_t> drawFramebuffer_, vertexArray_;
    Known<uint32_t> textures_[kGpuGLShadowUnits], samplers_[kGpuGLShadowUnits];
    Known<Sampler> samplerSettings_[kGpuGLShadowUnits];
    uint32_t attribVao_ = 0;  // the vertex array the records below describe
    Known<AttribState> attribs_[kGpuGLShadowAttribs];
    Known<Bits4> constants_[kGpuGLShadowAttribs];
    struct Attachment {
        uint32_t texture = 0;
        GLint level = 0;
        bool operator==(const Attachment&) const = default;
    };
    struct Framebuffer {
        uint32_t name = 0;  // 0: the record is free
        Known<Attachment> attachments[kAttachments];
        Known<Ints4> drawBuffers;
        Known<GLenum> readBuffer;
        bool complete = false;  // known complete since its last change
    };
    // The record of fbo, taken when free; null when all are taken by others.
    Framebuffer* FramebufferRecord(uint32_t fbo);
    Framebuffer framebuffers_[kFramebuffers];
};
