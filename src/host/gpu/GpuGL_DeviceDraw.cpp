// The OpenGL device's state calls, clearing and drawing. State calls only
// record; a draw or a clear turns the recorded state into GL state.
#include "host/gpu/GpuGL_Device.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Count.h"

namespace {

bool Contains(const GpuGLBox& outer, const GpuGLBox& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
           outer.y + outer.height >= inner.y + inner.height;
}

// Whether boxes are one rectangle over all of s, a surface at level 0 (the
// only level a fill waits in).
bool OneBoxOverAll(const std::vector<GpuGLBox>& boxes, const CGpuGLSurface* s) {
    const GpuGLBox whole = {0, 0, static_cast<int32_t>(s->Width()), static_cast<int32_t>(s->Height())};
    return boxes.size() == 1 && s->Level() == 0 && Contains(boxes[0], whole);
}

GLenum PrimitiveMode(GpuPrimitiveType type) {
    switch (type) {
    case GPU_PT_POINTLIST: return GL_POINTS;
    case GPU_PT_LINELIST: return GL_LINES;
    case GPU_PT_LINESTRIP: return GL_LINE_STRIP;
    case GPU_PT_TRIANGLELIST: return GL_TRIANGLES;
    case GPU_PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case GPU_PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    }
    return GL_POINTS;
}

// Vertices per piece of a long list. A software rasteriser's vertex stage
// works through a draw in blocks: one vertex off the screen sends its whole
// block down the clipping path, which then resets every vertex of the block
// at each small flush. Short pieces keep most blocks on the fast path and
// the resets small. A multiple of 6, so lists of lines and triangles split
// on whole primitives.
constexpr uint64_t kListPiece = 192;

// Vertices per piece of a list read only from buffers kept on the device (a
// frozen model). Such a mesh took no more CPU a frame in pieces twice as
// long, on screen or half off it; from four times as long they cost more
// half off screen, over twice as much past llvmpipe's split at 4,096.
// A multiple of 6 as above.
constexpr uint64_t kKeptPiece = 384;

// Draws n vertices from first, in pieces for lists (longer ones when kept is
// set), handing the queued work over as the pacer says.
void DrawInPieces(GpuPrimitiveType type, uint32_t first, uint64_t n, bool kept, GpuGLFlushPacer* pacer) {
    const GLenum mode = PrimitiveMode(type);
    const bool list = type == GPU_PT_TRIANGLELIST || type == GPU_PT_LINELIST || type == GPU_PT_POINTLIST;
    const uint64_t piece = list ? (kept ? kKeptPiece : kListPiece) : n;
    for (uint64_t at = 0; at < n; at += piece) {
        const uint64_t count = std::min(piece, n - at);
        gGL.DrawArrays(mode, static_cast<GLint>(first + at), static_cast<GLsizei>(count));
        pacer->Drawn(count);
    }
}

// Quads per piece of a quad list. Indexed pieces go faster the shorter they
// are down to about 16 quads (64 vertices): llvmpipe took a third less CPU
// a frame on the particle scene at 16 than at 48, and more again above.
// Counted, longer pieces save the calls' own work (about 3,000 instructions
// a call on this thread) but llvmpipe's vertex outputs for a piece then
// leave the first-level cache: at 64 quads the particle scene's frame ran
// 12 M fewer instructions and took 0.9 M more data-cache misses.
constexpr uint64_t kQuadPiece = 16;

// Draws quads quads (four vertices each) from first in pieces, each piece
// indexing the shared pattern from its own base vertex. The index range is
// given: without it llvmpipe cannot know the piece reads one run of vertices
// and sends every index through its vertex cache, fetching by index; with it
// the piece's vertices are fetched and shaded as one run.
void DrawQuadsInPieces(uint32_t first, uint64_t quads, GpuGLFlushPacer* pacer) {
    for (uint64_t at = 0; at < quads; at += kQuadPiece) {
        const uint64_t count = std::min(kQuadPiece, quads - at);
        gGL.DrawRangeElementsBaseVertex(GL_TRIANGLES, 0, static_cast<GLuint>(count * 4 - 1),
                                        static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, nullptr,
                                        static_cast<GLint>(first + at * 4));
        pacer->Drawn(count * 4);
    }
}

// Whether each of count vertices, stride bytes apart from at, has an opaque
// white colour (0xFFFFFFFF, read by the program as exactly 1.0): texture
// times such a colour is the texture itself, so the draw can take the
// program without a colour input. For llvmpipe that is one input less to
// interpolate and no multiply for every pixel covered.
bool AllOpaqueWhite(const uint8_t* at, uint32_t stride, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i, at += stride) {
        uint32_t colour;
        std::memcpy(&colour, at, sizeof colour);
        if (colour != 0xFFFFFFFFu) return false;
    }
    return true;
}

// Draws a kept list's compact form piece by piece, each piece's distinct
// vertices fetched and shaded once; the triangles are those of the list in
// its order.
void DrawCompactPieces(const CGpuGLVertexBuffer::Compact& compact, GpuGLFlushPacer* pacer) {
    for (const CGpuGLVertexBuffer::CompactPiece& p : compact.pieces) {
        gGL.DrawRangeElementsBaseVertex(GL_TRIANGLES, 0, p.vertices - 1, static_cast<GLsizei>(p.indices),
                                        GL_UNSIGNED_SHORT,
                                        reinterpret_cast<const void*>(uintptr_t(p.firstIndex) * sizeof(uint16_t)),
                                        static_cast<GLint>(p.base));
        pacer->Drawn(p.indices);
    }
}

bool KnownType(GpuPrimitiveType type) { return type >= GPU_PT_POINTLIST && type <= GPU_PT_TRIANGLEFAN; }

// How far positions move right and down before OpenGL rasterises them: half
// a pixel, from the original device's pixel centres to OpenGL's. Points and
// lines often lie exactly between two pixels (the shapes put them half a
// pixel off the edges of fills); the original device gives such a tie to
// the pixel above and to the left, OpenGL's rasterisers may give it to the
// one below. 1/128 of a pixel up and left settles every tie as the original
// did: two of the rasterisers' 1/256 sub-pixel steps, and less than the
// 0.01 by which some shapes push an edge past a whole number on purpose.
float PixelCentre(GpuPrimitiveType type) {
    constexpr float kTowardsTopLeft = 1.0f / 128.0f;
    return type <= GPU_PT_LINESTRIP ? 0.5f - kTowardsTopLeft : 0.5f;
}

// Vertices that primitiveCount primitives take; 0 for an unknown type.
uint64_t VertexCount(GpuPrimitiveType type, uint32_t primitives) {
    const uint64_t n = primitives;
    switch (type) {
    case GPU_PT_POINTLIST: return n;
    case GPU_PT_LINELIST: return n * 2;
    case GPU_PT_LINESTRIP: return n + 1;
    case GPU_PT_TRIANGLELIST: return n * 3;
    case GPU_PT_TRIANGLESTRIP:
    case GPU_PT_TRIANGLEFAN: return n + 2;
    }
    return 0;
}

}  // namespace

void GpuGLFlushPacer::Drawn(uint64_t n) {
    if (handedOver) return;
    since += n;
    if (since < kGpuGLFirstFlushVertices) return;
    gGL.Flush();
    handedOver = true;
}

// ---------------------------------------------------------------------------
// State.

GpuResult CGpuGLDevice::SetRenderState(GpuRenderState state, uint32_t value) {
    if (state >= GPU_RS_COUNT) return GPU_E_INVALIDCALL;
    state_.renderStates[state] = value;
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetRenderState(GpuRenderState state, uint32_t* value) {
    if (state >= GPU_RS_COUNT || !value) return GPU_E_INVALIDCALL;
    *value = state_.renderStates[state];
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t value) {
    if (sampler >= GPU_MAX_SAMPLERS || type >= GPU_SAMP_COUNT) return GPU_E_INVALIDCALL;
    state_.samplerStates[sampler][type] = value;
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t* value) {
    if (sampler >= GPU_MAX_SAMPLERS || type >= GPU_SAMP_COUNT || !value) return GPU_E_INVALIDCALL;
    *value = state_.samplerStates[sampler][type];
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t value) {
    if (stage >= kGpuGLStages || type >= GPU_TSS_COUNT) return GPU_E_INVALIDCALL;
    state_.stageStates[stage][type] = value;
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t* value) {
    if (stage >= kGpuGLStages || type >= GPU_TSS_COUNT || !value) return GPU_E_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetTexture(uint32_t stage, IGpuTexture* texture) {
    if (stage >= GPU_MAX_SAMPLERS) return GPU_E_INVALIDCALL;
    auto* t = texture ? dynamic_cast<CGpuGLTexture*>(texture) : nullptr;
    if (texture && !t) return GPU_E_INVALIDCALL;
    GpuGL_Rebind(&textures_[stage], t);
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetTransform(GpuTransformState state, const GpuMatrix* matrix) {
    if (!matrix) return GPU_E_INVALIDCALL;
    if (state == GPU_TS_VIEW) state_.view = *matrix;
    else if (state == GPU_TS_PROJECTION) state_.projection = *matrix;
    else if (state == GPU_TS_WORLD) state_.world = *matrix;
    else if (state >= GPU_TS_TEXTURE0 && state <= GPU_TS_TEXTURE7) state_.textureTransforms[state - GPU_TS_TEXTURE0] = *matrix;
    else return GPU_E_INVALIDCALL;
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetTransform(GpuTransformState state, GpuMatrix* matrix) {
    if (!matrix) return GPU_E_INVALIDCALL;
    if (state == GPU_TS_VIEW) *matrix = state_.view;
    else if (state == GPU_TS_PROJECTION) *matrix = state_.projection;
    else if (state == GPU_TS_WORLD) *matrix = state_.world;
    else if (state >= GPU_TS_TEXTURE0 && state <= GPU_TS_TEXTURE7) *matrix = state_.textureTransforms[state - GPU_TS_TEXTURE0];
    else return GPU_E_INVALIDCALL;
    return GPU_OK;
}

// A viewport must lie inside the first target, as on the original device.
GpuResult CGpuGLDevice::SetViewport(const GpuViewport* viewport) {
    if (!viewport || !targets_[0]) return GPU_E_INVALIDCALL;
    const uint64_t right = static_cast<uint64_t>(viewport->x) + viewport->width;
    const uint64_t bottom = static_cast<uint64_t>(viewport->y) + viewport->height;
    if (right > targets_[0]->Width() || bottom > targets_[0]->Height()) return GPU_E_INVALIDCALL;
    if (!(viewport->minZ >= 0.0f && viewport->minZ <= 1.0f && viewport->maxZ >= 0.0f && viewport->maxZ <= 1.0f))
        return GPU_E_INVALIDCALL;
    state_.viewport = *viewport;
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetViewport(GpuViewport* viewport) {
    if (!viewport) return GPU_E_INVALIDCALL;
    *viewport = state_.viewport;
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetMaterial(const GpuMaterial* material) {
    if (!material) return GPU_E_INVALIDCALL;
    state_.material = *material;
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetLight(uint32_t index, const GpuLight* light) {
    if (!light || index >= kGpuGLMaxLightIndex) return GPU_E_INVALIDCALL;
    if (light->type < GPU_LIGHT_POINT || light->type > GPU_LIGHT_DIRECTIONAL) return GPU_E_INVALIDCALL;
    if (state_.lights.size() <= index) {
        state_.lights.resize(index + 1, GpuLight{});
        state_.lightOn.resize(index + 1, 0);
    }
    state_.lights[index] = *light;
    return GPU_OK;
}

// Enabling a light never set gives the device's default: white, shining
// along +z.
GpuResult CGpuGLDevice::LightEnable(uint32_t index, bool enable) {
    if (index >= kGpuGLMaxLightIndex) return GPU_E_INVALIDCALL;
    if (state_.lights.size() <= index) {
        state_.lights.resize(index + 1, GpuLight{});
        state_.lightOn.resize(index + 1, 0);
    }
    GpuLight& l = state_.lights[index];
    if (l.type == 0) {
        l = GpuLight{};
        l.type = GPU_LIGHT_DIRECTIONAL;
        l.diffuse = {1, 1, 1, 0};
        l.direction = {0, 0, 1};
    }
    state_.lightOn[index] = enable ? 1 : 0;
    return GPU_OK;
}

// Clears the parts of the rectangles inside the viewport. Parts a target
// lacks (depth or stencil without such a buffer) are left out. The clear is
// held until its targets are next used (see HeldClear).
GpuResult CGpuGLDevice::Clear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t colour, float z,
                              uint32_t stencil) {
    if (count > 0 && !rects) return GPU_E_INVALIDCALL;
    const bool needDepth = (flags & (GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL)) != 0;
    GLbitfield bits = 0;
    if (flags & GPU_CLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
    if ((flags & GPU_CLEAR_ZBUFFER) && depth_) bits |= GL_DEPTH_BUFFER_BIT;
    if ((flags & GPU_CLEAR_STENCIL) && depth_ && depth_->Texture()->GLFormat().stencil) bits |= GL_STENCIL_BUFFER_BIT;
    std::vector<HeldClear::Box>& boxes = clearBoxes_;
    boxes.clear();
    const GpuViewport& v = state_.viewport;
    const int64_t vx = v.x, vy = v.y, vr = vx + v.width, vb = vy + v.height;
    const uint32_t n = count == 0 ? 1 : count;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t l = vx, t = vy, r = vr, b = vb;
        if (count > 0) {
            l = std::max<int64_t>(l, rects[i].left);
            t = std::max<int64_t>(t, rects[i].top);
            r = std::min<int64_t>(r, rects[i].right);
            b = std::min<int64_t>(b, rects[i].bottom);
        }
        if (l >= r || t >= b) continue;
        boxes.push_back(HeldClear::Box{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l),
                                       static_cast<int32_t>(b - t)});
    }
    // A clear that writes all an earlier held one wrote replaces it: the
    // targets are the same (changing them issues it), so are the checks.
    HeldClear& h = heldClear_;
    if (h.held && boxes.size() == 1 && (bits & h.bits) == h.bits && needDepth == h.needDepth &&
        std::all_of(h.boxes.begin(), h.boxes.end(), [&](const HeldClear::Box& o) { return Contains(boxes[0], o); }))
        h.held = false;
    IssueHeldClear(true);
    // Checked as the next draw will bind them (a depth surface never makes
    // a target set incomplete): attaching depth here only for the check
    // would cost two changes of attachments.
    if (needsReset_ || !BindTargets(needDepth, false)) return GPU_E_INVALIDCALL;
    if (bits == 0 || boxes.empty()) return GPU_OK;
    // A screen whose pixels the window holds (or that was one colour, which
    // a clear of all of it overwrites) stays there with the clear held.
    uint32_t held = 0;
    const bool stayInWindow = (bits & GL_COLOR_BUFFER_BIT) && windowOf_ && targets_[0] == windowOf_ &&
                              (WindowCurrent() ||
                               (windowOf_->Texture()->HeldColourFill(&held) && OneBoxOverAll(boxes, windowOf_)));
    // What the targets hold back is dropped where this clear writes all of
    // it, else it goes first; a clear of depth alone leaves colour waiting.
    // Pixels held in the window wait for the held clear, which goes there.
    for (uint32_t i = 0; i < kGpuGLTargets && (bits & GL_COLOR_BUFFER_BIT); ++i) {
        CGpuGLSurface* t = targets_[i];
        if (!t || !t->Texture()->HasHeldFill() || t->Texture()->InWindow()) continue;
        if (OneBoxOverAll(boxes, t)) t->Texture()->DropHeldFill();
        else IssueTargetFill(i);
    }
    if (needDepth && depth_ && depth_->Texture()->HasHeldFill()) {
        const GLbitfield all = GL_DEPTH_BUFFER_BIT | (depth_->Texture()->GLFormat().stencil ? GL_STENCIL_BUFFER_BIT : 0);
        if ((bits & all) == all && OneBoxOverAll(boxes, depth_)) depth_->Texture()->DropHeldFill();
        else
            depth_->Texture()->IssueHeldFill();
    }
    h.boxes.swap(boxes);  // both keep their storage for the next clears
    h.held = true;
    h.needDepth = needDepth;
    h.bits = bits;
    h.colour = colour;
    h.z = z;
    h.stencil = stencil;
    if (bits & GL_COLOR_BUFFER_BIT) MarkTargetsWritten();
    if (stayInWindow) windowOf_->Texture()->HoldInWindow();
    if (depth_) depth_->Texture()->MarkGpuWritten(depth_->Level());
    return GPU_OK;
}

void CGpuGLDevice::IssueHeldClear(bool depthAttachedNext, bool targetsLeaving) {
    HeldClear& h = heldClear_;
    if (!h.held) return;
    h.held = false;
    GLbitfield bits = h.bits;
    bool needDepth = h.needDepth;
    // A draw without depth tests detaches the depth surface, and llvmpipe
    // ends its scene when the attachments change: depth and stencil then go
    // straight into their texture, so the colour clear shares the draw's scene.
    // So does a clear of a screen drawn in the window, whose colour goes
    // there: attaching depth would take the screen out of the window and
    // copy the window's pixels out first, which the clear then covers.
    const GLbitfield depthBits = bits & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const bool colourInWindow = (bits & GL_COLOR_BUFFER_BIT) && DrawsIntoWindow(false);
    if (needDepth && (!depthAttachedNext || colourInWindow) && depth_ &&
        (depthBits == 0 || ClearDepthTexture(depthBits))) {
        bits &= GL_COLOR_BUFFER_BIT;
        needDepth = false;
    }
    if (bits == 0) return;
    if (targetsLeaving && bits == GL_COLOR_BUFFER_BIT && HoldClearInTarget()) return;
    // The targets are those of the clear: every call that changes them
    // issues the clear first. Their completeness was checked when it was made.
    if (!BindTargets(needDepth)) return;
    for (uint32_t i = 0; i < kGpuGLTargets; ++i) gl_->ColorMask(i, 0xF);
    gl_->DepthMask(true);
    gl_->StencilMask(0xFFFFFFFFu);
    float rgba[4];
    GpuGL_ColourFloats(h.colour, rgba);
    gGL.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    gGL.ClearDepth(std::clamp(h.z, 0.0f, 1.0f));
    gGL.ClearStencil(static_cast<GLint>(h.stencil & 0xFF));
    NoteWork();
    for (const HeldClear::Box& box : h.boxes) {
        SetScissor(box.x, box.y, box.width, box.height);
        gGL.Clear(bits);
    }
    if (!(bits & GL_COLOR_BUFFER_BIT)) return;
    if (intoWindow_) windowOf_->Texture()->HoldInWindow();
    else if (windowOf_ && targets_[0] == windowOf_) windowWrites_ = UINT64_MAX;  // its storage moved on
}

// A depth and stencil format is filled here only when both parts are
// cleared; a clear of the whole of it waits in the texture until it is used.
bool CGpuGLDevice::ClearDepthTexture(uint32_t bits) {
    const HeldClear& h = heldClear_;
    CGpuGLTexture* d = depth_->Texture();
    const bool depth = (bits & GL_DEPTH_BUFFER_BIT) != 0, stencil = (bits & GL_STENCIL_BUFFER_BIT) != 0;
    if (d->GLFormat().stencil && !(depth && stencil)) return false;
    if (!d->GLFormat().stencil && !depth) return true;  // nothing of it to clear
    const float z = std::clamp(h.z, 0.0f, 1.0f);
    if (z != 0.0f && z != 1.0f) return false;
    if (OneBoxOverAll(h.boxes, depth_)) {
        d->HoldDepthFill(z, h.stencil);
        return true;
    }
    for (const HeldClear::Box& box : h.boxes)
        d->FillDepth(depth_->Level(), box.x, box.y, box.width, box.height, z, h.stencil);
    return true;
}

// A colour clear of all of the one target waits in its texture.
bool CGpuGLDevice::HoldClearInTarget() {
    const HeldClear& h = heldClear_;
    CGpuGLSurface* t = targets_[0];
    if (!t || !OneBoxOverAll(h.boxes, t)) return false;
    for (uint32_t i = 1; i < kGpuGLTargets; ++i) {
        if (targets_[i]) return false;
    }
    return t->Texture()->HoldColourFill(h.colour);
}

void CGpuGLDevice::IssueTargetFill(uint32_t i) {
    CGpuGLTexture* t = targets_[i]->Texture();
    uint32_t argb = 0;
    if (intoWindow_) {
        // The one target, drawn in the window.
        if (!t->TakeHeldColourFill(&argb)) return;
        BeforeWindowWrite();
        ClearWindow(argb);
        NoteWork();
        t->HoldInWindow();
        return;
    }
    if (t->InWindow()) {
        t->IssueHeldFill();
        return;
    }
    if (!t->TakeHeldColourFill(&argb)) return;
    context_->ClearColourBuffer(drawFbo_, static_cast<int32_t>(i), argb);
    NoteWork();
}

uint32_t CGpuGLDevice::SampledName(CGpuGLTexture* t) {
    bool drawnInto = false;
    for (const CGpuGLSurface* target : targets_) drawnInto = drawnInto || (target && target->Texture() == t);
    if (!drawnInto || t->GLFormat().compressed || t->GLFormat().depth) return t->Name();
    // Taken once while the targets stay bound: every draw of the binding
    // reads the texture as it stood at the first, as a resolve at the first
    // use of a surface's own render buffer gave it.
    if (feedback_ && feedbackOf_ == t) return feedback_->Name();
    if (!feedback_ || feedback_->Format() != t->Format() || feedback_->GetLevelCount() != t->GetLevelCount() ||
        feedback_->LevelWidth(0) != t->LevelWidth(0) || feedback_->LevelHeight(0) != t->LevelHeight(0)) {
        GpuGL_Rebind<CGpuGLTexture>(&feedback_, nullptr);
        GpuResult result = GPU_OK;
        feedback_ = CGpuGLTexture::Create(context_, t->LevelWidth(0), t->LevelHeight(0), t->GetLevelCount(),
                                          GPU_USAGE_RENDERTARGET, t->Format(), GPU_POOL_DEFAULT, &result);
        if (!feedback_) return t->Name();
    }
    for (uint32_t level = 0; level < t->GetLevelCount(); ++level)
        gGL.CopyImageSubData(t->Name(), GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, 0, feedback_->Name(),
                             GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(t->LevelWidth(level)),
                             static_cast<GLsizei>(t->LevelHeight(level)), 1);
    feedbackOf_ = t;
    return feedback_->Name();
}

void CGpuGLDevice::IssueHeldWork(void* device) { static_cast<CGpuGLDevice*>(device)->IssueHeldClear(true); }

bool CGpuGLDevice::HeldClearWrites(const CGpuGLTexture* texture) const {
    if (!heldClear_.held) return false;
    for (const CGpuGLSurface* t : targets_) {
        if (t && t->Texture() == texture) return true;
    }
    return heldClear_.needDepth && depth_ && depth_->Texture() == texture;
}

// ---------------------------------------------------------------------------
// Drawing.

GpuResult CGpuGLDevice::SetFVF(uint32_t fvf) {
    fvf_ = fvf;
    GpuGL_Rebind<CGpuGLVertexDeclaration>(&declaration_, nullptr);
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetVertexDeclaration(IGpuVertexDeclaration* declaration) {
    auto* d = declaration ? dynamic_cast<CGpuGLVertexDeclaration*>(declaration) : nullptr;
    if (declaration && !d) return GPU_E_INVALIDCALL;
    GpuGL_Rebind(&declaration_, d);
    if (d) fvf_ = 0;
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetStreamSource(uint32_t stream, IGpuVertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) {
    if (stream >= kGpuGLStreams) return GPU_E_INVALIDCALL;
    auto* b = buffer ? dynamic_cast<CGpuGLVertexBuffer*>(buffer) : nullptr;
    if (buffer && !b) return GPU_E_INVALIDCALL;
    GpuGL_Rebind(&streams_[stream], b);
    streamOffsets_[stream] = offsetBytes;
    streamStrides_[stream] = stride;
    return GPU_OK;
}

bool CGpuGLDevice::CurrentLayout(GpuGLLayout* layout) const {
    if (declaration_) return GpuGLLayout_FromDeclaration(declaration_->Elements(), layout);
    return GpuGLLayout_FromFVF(fvf_, layout);
}

GpuResult CGpuGLDevice::DrawPrimitive(GpuPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    return Draw(type, startVertex, primitiveCount, false);
}

GpuResult CGpuGLDevice::DrawPrimitiveUP(GpuPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                        uint32_t stride) {
    if (!KnownType(type)) return GPU_E_INVALIDCALL;
    if (primitiveCount == 0) return GPU_OK;  // nothing to draw
    const uint64_t n = VertexCount(type, primitiveCount);
    if (!vertices || stride == 0 || stride > kGpuGLMaxStride || n == 0) return GPU_E_INVALIDCALL;
    const uint64_t bytes = n * stride;
    if (bytes > 0x7FFFFFFF) return GPU_E_INVALIDCALL;
    if (upOffset_ + bytes > upSize_ &&
        !NewUserVertexStore(std::max<uint32_t>(kGpuGLUserVertexBytes, static_cast<uint32_t>(bytes))))
        return GPU_E_OUTOFVIDEOMEMORY;
    std::memcpy(upMapped_ + upOffset_, vertices, bytes);
    GpuGL_Rebind<CGpuGLVertexBuffer>(&streams_[0], nullptr);
    streamOffsets_[0] = upOffset_;
    streamStrides_[0] = stride;
    upOffset_ += static_cast<uint32_t>((bytes + 15) & ~uint64_t{15});
    const GpuResult result = Draw(type, 0, primitiveCount, true);
    // Like the original device, the call leaves stream 0 empty.
    streamOffsets_[0] = 0;
    streamStrides_[0] = 0;
    return result;
}

GpuResult CGpuGLDevice::DrawQuadList(uint32_t startVertex, uint32_t quadCount) {
    if (quadCount > 0x7FFFFFFFu / 2) return GPU_E_INVALIDCALL;
    if (quadCount > 0 && !QuadIndices()) return GPU_E_OUTOFVIDEOMEMORY;
    return Draw(GPU_PT_TRIANGLELIST, startVertex, quadCount * 2, false, true);
}

bool CGpuGLDevice::QuadIndices() {
    if (quadIndices_) return true;
    // One quad more than a piece draws: llvmpipe fetches a piece's vertices
    // as one run only when its indices end before the buffer does.
    uint16_t pattern[(kQuadPiece + 1) * 6];
    static constexpr uint16_t kCorner[6] = {0, 1, 2, 2, 3, 0};
    for (uint64_t q = 0; q <= kQuadPiece; ++q) {
        for (int i = 0; i < 6; ++i) pattern[q * 6 + i] = static_cast<uint16_t>(q * 4 + kCorner[i]);
    }
    gGL.CreateBuffers(1, &quadIndices_);
    gGL.NamedBufferStorage(quadIndices_, sizeof pattern, pattern, 0);
    gGL.VertexArrayElementBuffer(vao_, quadIndices_);
    return quadIndices_ != 0;
}

GpuResult CGpuGLDevice::Draw(GpuPrimitiveType type, uint32_t first, uint32_t primitiveCount, bool fromUserMemory,
                             bool quads) {
    IssueHeldClear(DepthInUse());
    const uint64_t n = quads ? uint64_t(primitiveCount) * 2 : VertexCount(type, primitiveCount);
    if (needsReset_ || !KnownType(type)) return GPU_E_INVALIDCALL;
    if (primitiveCount == 0) return GPU_OK;
    GpuGLLayout layout;
    if (!CurrentLayout(&layout)) return GPU_E_INVALIDCALL;
    // Every stream the layout reads must hold all the vertices drawn.
    bool used[kGpuGLStreams] = {};
    // Short pieces pay for vertices written this frame; a model kept on the
    // device is drawn in long ones.
    bool kept = !fromUserMemory;
    for (const GpuGLAttrib& a : layout.attribs) {
        if (a.enabled) used[a.stream] = true;
    }
    for (uint32_t s = 0; s < kGpuGLStreams; ++s) {
        if (!used[s]) continue;
        if (s == 0 && fromUserMemory) {
            gGL.VertexArrayVertexBuffer(vao_, 0, upBuffer_, streamOffsets_[0], static_cast<GLsizei>(streamStrides_[0]));
            GpuGLCount_NoteUpload(n * streamStrides_[0]);
            continue;
        }
        if (!streams_[s] || streamStrides_[s] == 0 || streamStrides_[s] > kGpuGLMaxStride) return GPU_E_INVALIDCALL;
        const uint64_t end = streamOffsets_[s] + (first + n) * static_cast<uint64_t>(streamStrides_[s]);
        if (end > streams_[s]->Length()) return GPU_E_INVALIDCALL;
        gGL.VertexArrayVertexBuffer(vao_, s, streams_[s]->Name(), streamOffsets_[s], static_cast<GLsizei>(streamStrides_[s]));
        streams_[s]->NoteDraw(streamOffsets_[s] + first * static_cast<uint64_t>(streamStrides_[s]), end);
        if (streams_[s]->Usage() & GPU_USAGE_DYNAMIC) {
            GpuGLCount_NoteUpload(n * streamStrides_[s]);
            kept = false;
        }
    }
    // A triangle list kept on the device, read through one stream, is drawn
    // from its compact form: the same triangles with a third fewer vertices
    // to fetch and shade on a grid of quads.
    const CGpuGLVertexBuffer::Compact* compact = nullptr;
    if (kept && !quads && type == GPU_PT_TRIANGLELIST && used[0] &&
        std::count(std::begin(used), std::end(used), true) == 1) {
        compact = streams_[0]->Compacted(streamOffsets_[0], streamStrides_[0], first, n, kKeptPiece);
        if (compact)
            gGL.VertexArrayVertexBuffer(vao_, 0, compact->vertexName, 0, static_cast<GLsizei>(streamStrides_[0]));
    }
    if (!BindTargets(DepthInUse())) return GPU_E_INVALIDCALL;
    const bool shaded = vertexShader_ && pixelShader_;
    GpuGLShaderProgram* shaderProgram =
        shaded ? shaderPrograms_.Get(&vertexShader_->Core(), &pixelShader_->Core()) : nullptr;
    if (shaded && !shaderProgram) return GPU_E_INVALIDCALL;
    CGpuGLTexture* texture = textures_[0];
    const bool textured = texture && texture->Name() != 0;
    // Held fills of the textures read go first: they clear through the
    // scissor and masks this draw sets next.
    if (shaded) {
        for (const GpuShaderConstant& c : pixelShader_->Core().Code().constants) {
            if (c.registerSet != GPU_REGSET_SAMPLER || c.registerIndex >= GPU_MAX_SAMPLERS) continue;
            CGpuGLTexture* t = textures_[c.registerIndex];
            if (t && t->Name() != 0) t->IssueHeldFill();
        }
    } else if (textured) {
        texture->IssueHeldFill();
    }
    const GpuViewport& v = state_.viewport;
    gl_->Viewport(static_cast<GLint>(v.x), static_cast<GLint>(GLRow(static_cast<int32_t>(v.y), static_cast<int32_t>(v.height))),
                  static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
    gl_->DepthRange(v.minZ, v.maxZ);
    SetScissor(static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.width), static_cast<int32_t>(v.height));
    GpuGLState_ApplyRaster(state_, gl_);
    if (shaded) {
        // Each sampler reads the texture of the stage its register names.
        for (const GpuShaderConstant& c : pixelShader_->Core().Code().constants) {
            if (c.registerSet != GPU_REGSET_SAMPLER || c.registerIndex >= GPU_MAX_SAMPLERS) continue;
            CGpuGLTexture* t = textures_[c.registerIndex];
            if (!t || t->Name() == 0) continue;
            gl_->BindTextureUnit(c.registerIndex, SampledName(t));
            GpuGLState_ApplySampler(state_, c.registerIndex, samplers_[c.registerIndex], t->GetLevelCount(), gl_);
            gl_->BindSampler(c.registerIndex, samplers_[c.registerIndex]);
        }
    } else if (textured) {
        gl_->BindTextureUnit(0, SampledName(texture));
        GpuGLState_ApplySampler(state_, 0, samplers_[0], texture->GetLevelCount(), gl_);
        gl_->BindSampler(0, samplers_[0]);
    }
    gl_->BindVertexArray(vao_);
    static const float kDefaults[GPUGL_ATTR_COUNT][4] = {{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    static const float kShaderDefault[4] = {0, 0, 0, 1};
    uint32_t extra = 0;
    for (uint32_t i = 0; i < GPUGL_ATTR_LOCATIONS; ++i) {
        const GpuGLAttrib& a = layout.attribs[i];
        // Locations past the fixed-function ones are touched only when used
        // now or before, which keeps the common draw to five.
        if (i >= GPUGL_ATTR_COUNT && !a.enabled && !(extraAttribs_ & (1u << i))) continue;
        GpuGLShadow::Attrib attrib;
        if (a.enabled) {
            if (i >= GPUGL_ATTR_COUNT) extra |= 1u << i;
            attrib.enabled = true;
            attrib.size = a.size;
            attrib.type = a.type;
            attrib.normalized = a.normalized;
            attrib.offset = a.offset;
            attrib.binding = a.stream;
            gl_->VertexAttrib(vao_, i, attrib);
        } else {
            gl_->VertexAttrib(vao_, i, attrib);
            gl_->ConstantAttrib(i, i < GPUGL_ATTR_COUNT ? kDefaults[i] : kShaderDefault);
        }
    }
    extraAttribs_ = extra;
    if (shaded) {
        const uint32_t* rs = state_.renderStates;
        const float alpha[3] = {rs[GPU_RS_ALPHATESTENABLE] ? 1.0f : 0.0f, float(rs[GPU_RS_ALPHAFUNC] & 0xF),
                                float(rs[GPU_RS_ALPHAREF] & 0xFF)};
        GpuGLShader_Use(shaderProgram, vertexShader_->Core(), pixelShader_->Core(), vertexRegisters_, pixelRegisters_,
                        float(v.width), float(v.height), PixelCentre(type), alpha);
    } else {
        GpuGLState_FixedFunction(state_, layout, textured, &fixed_);
        fixed_.pixelCentre = PixelCentre(type);
        // Quad lists are the sprites and text written this frame, mostly in
        // plain white; their bytes are at hand, and a colour the lights
        // replace is left alone.
        const GpuGLAttrib& diffuse = layout.attribs[GPUGL_ATTR_DIFFUSE];
        if (quads && fixed_.hasDiffuse && !fixed_.lighting && diffuse.size == GL_BGRA && streams_[diffuse.stream] &&
            streams_[diffuse.stream]->Bytes() && diffuse.offset + 4 <= streamStrides_[diffuse.stream] &&
            AllOpaqueWhite(streams_[diffuse.stream]->Bytes() + streamOffsets_[diffuse.stream] +
                               uint64_t(first) * streamStrides_[diffuse.stream] + diffuse.offset,
                           streamStrides_[diffuse.stream], n))
            fixed_.hasDiffuse = 0;
        GpuGLProgramCache_Use(&programs_, fixed_);
    }
    NoteWork();
    if (compact) {
        gGL.VertexArrayElementBuffer(vao_, compact->indexName);
        DrawCompactPieces(*compact, &flushPacer_);
        gGL.VertexArrayElementBuffer(vao_, quadIndices_);
    } else if (quads) {
        DrawQuadsInPieces(first, n / 4, &flushPacer_);
    } else {
        DrawInPieces(type, first, n, kept, &flushPacer_);
    }
    MarkTargetsWritten();
    if (intoWindow_) windowOf_->Texture()->HoldInWindow();
    if (depthAttached_) depth_->Texture()->MarkGpuWritten(depth_->Level());
    return GPU_OK;
}

// ---------------------------------------------------------------------------
// Shaders: stages made from the translator's code; a pair draws once both
// are set (either alone leaves the fixed-function model in place).

GpuResult CGpuGLDevice::CreateVertexShader(const void* code, uint32_t size, IGpuVertexShader** shader) {
    if (!shader) return GPU_E_INVALIDCALL;
    *shader = nullptr;
    auto* s = new CGpuGLVertexShader();
    if (!s->Core().Init(code, size, false, nullptr)) {
        s->Release();
        return GPU_E_FAIL;
    }
    *shader = s;
    return GPU_OK;
}

GpuResult CGpuGLDevice::CreatePixelShader(const void* code, uint32_t size, IGpuPixelShader** shader) {
    if (!shader) return GPU_E_INVALIDCALL;
    *shader = nullptr;
    auto* s = new CGpuGLPixelShader();
    if (!s->Core().Init(code, size, true, nullptr)) {
        s->Release();
        return GPU_E_FAIL;
    }
    *shader = s;
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetVertexShader(IGpuVertexShader* shader) {
    auto* s = shader ? dynamic_cast<CGpuGLVertexShader*>(shader) : nullptr;
    if (shader && !s) return GPU_E_INVALIDCALL;
    GpuGL_Rebind(&vertexShader_, s);
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetPixelShader(IGpuPixelShader* shader) {
    auto* s = shader ? dynamic_cast<CGpuGLPixelShader*>(shader) : nullptr;
    if (shader && !s) return GPU_E_INVALIDCALL;
    GpuGL_Rebind(&pixelShader_, s);
    return GPU_OK;
}

namespace {

// Copies count registers of width values each from start; false (nothing
// written) when they do not all fit.
template <typename T>
GpuResult WriteRegisters(T* file, uint32_t registers, uint32_t width, uint32_t start, const T* data, uint32_t count,
                         uint64_t* generation) {
    if (!data || start > registers || count > registers - start) return GPU_E_INVALIDCALL;
    std::memcpy(file + size_t(start) * width, data, size_t(count) * width * sizeof(T));
    ++*generation;
    return GPU_OK;
}

}  // namespace

GpuResult CGpuGLDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return WriteRegisters(vertexRegisters_.f, kGpuGLFloatRegisters, 4, start, data, count, &vertexRegisters_.generation);
}
GpuResult CGpuGLDevice::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteRegisters(vertexRegisters_.i, kGpuGLIntRegisters, 4, start, data, count, &vertexRegisters_.generation);
}
GpuResult CGpuGLDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteRegisters(vertexRegisters_.b, kGpuGLBoolRegisters, 1, start, data, count, &vertexRegisters_.generation);
}
GpuResult CGpuGLDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return WriteRegisters(pixelRegisters_.f, kGpuGLFloatRegisters, 4, start, data, count, &pixelRegisters_.generation);
}
GpuResult CGpuGLDevice::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteRegisters(pixelRegisters_.i, kGpuGLIntRegisters, 4, start, data, count, &pixelRegisters_.generation);
}
GpuResult CGpuGLDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteRegisters(pixelRegisters_.b, kGpuGLBoolRegisters, 1, start, data, count, &pixelRegisters_.generation);
}
