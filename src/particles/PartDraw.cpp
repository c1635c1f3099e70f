// Drawing particle systems. Shape particles are written straight into the
// batcher in runs of reserved quads, so consecutive particles of one shape
// and blend mode become one draw call; sprite particles go through the
// sprite drawing. A particle that cannot be drawn is skipped, never the
// rest of the system, and the blend mode in force before is put back.
#include "particles/PartDraw.h"
#include "particles/Particles_State.h"
#include "graphics/Graphics_State.h"

#include "base/Convert.h"
#include "base/EmbeddedImage.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_RenderState.h"
#include "particles/PartSystem.h"

#include <algorithm>
#include <cmath>

namespace {

// Quads per reservation: large runs, within the batcher's smallest buffer.
constexpr int32_t kQuadsPerRun = 2048;

// Reserved quads of one texture, handed out one at a time; what is left is
// given back before anything else draws.
class QuadRun {
public:
    SVertexTextured* Next(STexture* texture, int32_t upTo) {
        if (texture != m_texture || m_left == 0) {
            Release();
            const int32_t quads = std::clamp(upTo, 1, kQuadsPerRun);
            m_at = static_cast<SVertexTextured*>(
                Graphics::ReserveVertices(GR_PRIM_QUADLIST, texture, sizeof(SVertexTextured), quads * 4));
            if (!m_at) return nullptr;
            m_texture = texture;
            m_left = quads;
        }
        SVertexTextured* v = m_at;
        m_at += 4;
        m_left--;
        return v;
    }
    // Quads still reserved for texture, and their first vertex; Took says
    // how many of them were written.
    int32_t Room(const STexture* texture) const { return texture == m_texture ? m_left : 0; }
    SVertexTextured* At() const { return m_at; }
    void Took(int32_t quads) {
        m_at += size_t(quads) * 4;
        m_left -= quads;
    }
    void Release() {
        if (m_left > 0) Graphics::ReturnVertices(m_left * 4);
        m_left = 0;
        m_at = nullptr;
        m_texture = nullptr;
    }

private:
    STexture* m_texture = nullptr;
    SVertexTextured* m_at = nullptr;
    int32_t m_left = 0;
};

// 0xAARRGGBB of a script colour 0x00BBGGRR and an alpha.
uint32_t VertexColour(int32_t colour, float alpha) {
    const int32_t a = std::clamp(Convert_RealToInt32(double(alpha * 255.0f)), 0, 255);
    const uint32_t c = uint32_t(colour);
    return (uint32_t(a) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct ShapeTexture {
    STexture* texture = nullptr;
    float u = 1.0f, v = 1.0f;  // the used part of a padded texture
};

// The shapes' textures as this drawing sees them (looked up once per draw).
struct ShapeTextures {
    ShapeTexture shapes[PT_SHAPE_COUNT];
    ShapeTextures() {
        for (int32_t i = 0; i < PT_SHAPE_COUNT; i++) {
            const STextureEntry* e = GR_Texture_GetEntry(Particles_State.shapeTextures[i]);
            if (!e || !e->texture) continue;
            shapes[i] = {e->texture, float(e->width) * e->invWidth, float(e->height) * e->invHeight};
        }
    }
};

[[gnu::always_inline]] inline void WriteQuad(SVertexTextured* v, float cx, float cy, float hx, float hy, float angle,
                                             float z, uint32_t colour, const ShapeTexture& tex) {
    if (std::fabs(angle) < 0.01f) {
        // TL, TR, BR, BL: a quad of the batcher's quad lists.
        const float left = cx - hx, right = cx + hx, top = cy - hy, bottom = cy + hy;
        v[0] = SVertexTextured{left, top, z, colour, 0.0f, 0.0f};
        v[1] = SVertexTextured{right, top, z, colour, tex.u, 0.0f};
        v[2] = SVertexTextured{right, bottom, z, colour, tex.u, tex.v};
        v[3] = SVertexTextured{left, bottom, z, colour, 0.0f, tex.v};
        return;
    }
    float x[4] = {-hx, hx, hx, -hx}, y[4] = {-hy, -hy, hy, hy};
    const float r = angle * 0.017453292f;
    const float c = std::cos(r), s = std::sin(r);
    for (int32_t k = 0; k < 4; k++) {
        const float dx = x[k], dy = y[k];
        x[k] = cx + c * dx + s * dy;
        y[k] = cy - s * dx + c * dy;
    }
    const float us[4] = {0.0f, tex.u, tex.u, 0.0f}, vs[4] = {0.0f, 0.0f, tex.v, tex.v};
    for (int32_t k = 0; k < 4; k++) v[k] = SVertexTextured{x[k], y[k], z, colour, us[k], vs[k]};
}

// Folded into the frame count here (as the sprite drawing would fold it) so
// that the sum cannot overflow for a long-lived particle.
int32_t SpriteFrame(const CParticleType& t, const CParticle& p, int32_t frameCount) {
    if (!t.animate) return p.frame;
    if (t.stretch) return int32_t((int64_t(frameCount) * p.age / std::max(p.life, 1) + p.frame) % frameCount);
    return int32_t((int64_t(p.frame) + p.age) % frameCount);
}

class SystemDrawing {
public:
    explicit SystemDrawing(const CParticleSystem& s) : m_system(s), m_z(GR_3D_GetDepth()) {}

    void Run() {
        if (m_system.oldToNew) Walk<true>();
        else Walk<false>();
        m_quads.Release();
        if (m_blendChanged) GR_D3D_SetBlendModeExt(m_blendSrc, m_blendDst);
    }

private:
    // The k-th particle of the drawing order is the k-th of the array, or
    // the k-th from its end; either way n - k are left to draw, it included.
    template <bool Forward>
    void Walk() {
        const CParticle* ps = m_system.particles.data();
        const int32_t n = static_cast<int32_t>(m_system.particles.size());
        for (int32_t k = 0; k < n; k++) {
            k = PlainRun<Forward>(ps, n, k);
            if (k >= n) break;
            One(ps[Forward ? k : n - 1 - k], n - k);
        }
    }

    // From the k-th particle on, those that are live particles of the plain
    // shape type One drew last, while the reserved quads last: what One does
    // for each, with its state held here rather than looked up again. The
    // first particle it does not draw is One's.
    template <bool Forward>
    int32_t PlainRun(const CParticle* ps, int32_t n, int32_t k) {
        if (!m_type.plain || m_additive != m_type.additive) return k;
        const ShapeTexture& tex = *m_type.shape;
        const int32_t room = m_quads.Room(tex.texture);
        if (room == 0) return k;
        const CParticleType& t = *m_type.record;
        const int32_t type = m_type.index;
        const bool relative = t.angRelative != 0;
        const float hx = 32.0f * t.xScale, hy = 32.0f * t.yScale;
        const float xOffset = m_system.xOffset, yOffset = m_system.yOffset, z = m_z;
        ColourDrawing colour = m_colour;
        SVertexTextured* v = m_quads.At();
        int32_t drawn = 0;
        for (; k < n && drawn < room; k++) {
            const CParticle& p = ps[Forward ? k : n - 1 - k];
            if (p.life <= 0) continue;
            if (p.type != type) break;
            float angle = p.orientation;
            if (relative) angle += p.direction;
            const float cx = std::trunc(p.x + xOffset), cy = std::trunc(p.y + yOffset);
            WriteQuad(v, cx, cy, hx * p.size, hy * p.size, angle, z, colour.Of(p.colour, p.alpha), tex);
            v += 4;
            drawn++;
        }
        m_quads.Took(drawn);
        m_colour = colour;
        return k;
    }

    // left: particles still to draw, this one included.
    void One(const CParticle& p, int32_t left) {
        if (p.life <= 0) return;
        if (!m_type.looked || p.type != m_type.index) m_type.Look(p.type, m_textures);
        if (m_type.skip) return;
        const CParticleType& t = *m_type.record;
        const CSprite* sprite = m_type.sprite;
        const ShapeTexture* shape = m_type.shape;
        float angle = p.orientation;
        if (t.angRelative) angle += p.direction;
        if (t.angWiggle != 0.0f)
            angle += t.angWiggle * Particle_Triangle(Particle_Phase(p.age, p.seed, 2, 16) * 0.25f);
        float size = p.size;
        if (t.sizeWiggle != 0.0f) size += t.sizeWiggle * Particle_Triangle(Particle_Phase(p.age, p.seed, 1, 16) * 0.25f);
        Blend((t.additive & 0xFF) != 0);
        const float x = p.x + m_system.xOffset, y = p.y + m_system.yOffset;
        if (sprite) {
            m_quads.Release();
            sprite->DrawExt(SpriteFrame(t, p, sprite->FrameCount()), x, y, t.xScale * size, t.yScale * size, angle,
                            uint32_t(p.colour), p.alpha);
            return;
        }
        SVertexTextured* v = m_quads.Next(shape->texture, left);
        if (!v) return;
        const float cx = std::trunc(x), cy = std::trunc(y);
        WriteQuad(v, cx, cy, 32.0f * t.xScale * size, 32.0f * t.yScale * size, angle, m_z,
                  m_colour.Of(p.colour, p.alpha), *shape);
    }

    // Additive blending on or off; the first change remembers what was in
    // force, to put it back at the end.
    void Blend(bool additive) {
        if (additive == m_additive) return;
        m_quads.Release();
        if (!m_blendChanged) {
            m_blendSrc = Graphics_State.settings.blendSrc;
            m_blendDst = Graphics_State.settings.blendDst;
            m_blendChanged = true;
        }
        GR_D3D_SetBlendMode(additive ? 1 : 0);
        m_additive = additive;
    }

    // What drawing a particle of the type last met needs, looked up again
    // only when the type changes: particles of one type mostly sit together,
    // and nothing a drawing does changes a type, a sprite or a texture.
    struct TypeDrawing {
        bool looked = false;
        int32_t index = 0;
        const CParticleType* record = nullptr;
        const CSprite* sprite = nullptr;
        const ShapeTexture* shape = nullptr;
        bool skip = true;
        // A drawn shape without wiggles, and its blending.
        bool plain = false, additive = false;
        void Look(int32_t type, const ShapeTextures& textures) {
            looked = true;
            index = type;
            record = &PartType_Record(type);
            sprite = record->sprite >= 0 ? Sprite_Get(record->sprite) : nullptr;
            shape = nullptr;
            additive = (record->additive & 0xFF) != 0;
            if (sprite) {
                skip = sprite->FrameCount() <= 0;
            } else {
                skip = record->shape < 0 || record->shape >= PT_SHAPE_COUNT || !textures.shapes[record->shape].texture;
                if (!skip) shape = &textures.shapes[record->shape];
            }
            plain = shape && record->angWiggle == 0.0f && record->sizeWiggle == 0.0f;
        }
    };

    // The vertex colour of the particle before, kept for the next of the
    // same colour and alpha (a burst's particles blend together).
    struct ColourDrawing {
        int32_t colour = 0;
        float alpha = 0.0f;
        uint32_t vertex = VertexColour(0, 0.0f);
        uint32_t Of(int32_t c, float a) {
            if (c != colour || a != alpha) {
                colour = c, alpha = a;
                vertex = VertexColour(c, a);
            }
            return vertex;
        }
    };

    const CParticleSystem& m_system;
    const float m_z;
    TypeDrawing m_type;
    ColourDrawing m_colour;
    ShapeTextures m_textures;
    QuadRun m_quads;
    bool m_additive = false;
    bool m_blendChanged = false;
    uint32_t m_blendSrc = 0, m_blendDst = 0;
};

bool DrawsItself(const CParticleSystem* s) { return s && s->automaticDraw; }

}  // namespace

void Part_CreateTextures() {
    for (int32_t i = 0; i < PT_SHAPE_COUNT; i++)
        if (!GR_Texture_Exists(Particles_State.shapeTextures[i])) Particles_State.shapeTextures[i] = EmbeddedImage_CreateTexture(i + 1);
}

void Part_FreeTextures() {
    for (int32_t& texture : Particles_State.shapeTextures) {
        if (GR_Texture_Exists(texture)) GR_Texture_Free(texture);
        texture = -1;
    }
}

void PartSystem_DrawRecord(const CParticleSystem& system) {
    const bool interpolation = GR_D3D_GetTextureInterpolation();
    SystemDrawing(system).Run();
    GR_D3D_SetTextureInterpolation(interpolation);
}

void PartSystem_Draw(int32_t system) {
    if (const CParticleSystem* s = PartSystem_Get(system)) PartSystem_DrawRecord(*s);
}

float Part_MaxDepth() {
    float best = PART_NO_DEPTH;
    for (int32_t i = 0; i < PartSystem_Count(); i++) {
        const CParticleSystem* s = PartSystem_Get(i);
        if (DrawsItself(s) && s->depth > best) best = s->depth;
    }
    return best;
}

float Part_NextDepthBelow(float depth) {
    // Below the band just drawn, so no system is drawn twice.
    float best = PART_NO_DEPTH;
    for (int32_t i = 0; i < PartSystem_Count(); i++) {
        const CParticleSystem* s = PartSystem_Get(i);
        if (DrawsItself(s) && depth - s->depth >= PART_DEPTH_BAND && s->depth > best) best = s->depth;
    }
    return best;
}

void Part_DrawAtDepth(float depth) {
    for (int32_t i = 0; i < PartSystem_Count(); i++) {
        const CParticleSystem* s = PartSystem_Get(i);
        if (DrawsItself(s) && s->depth <= depth && depth - s->depth < PART_DEPTH_BAND) PartSystem_DrawRecord(*s);
    }
}
