// Transform builders. All arithmetic is single precision and each stored
// intermediate is a float, so results match bit for bit across builds (the
// build keeps -ffp-contract=off: no fused multiply-adds).
#include "graphics/Matrix.h"

#include <cmath>
#include <cstring>

namespace {

// The single-precision value of pi / 180, applied in double.
constexpr double kDegToRad = 0.01745329238474369;

// Works in double and rounds once at the end. As the factor is a rounded one, right angles are not
// exact: 90 degrees gives a cosine of about 1.2e-8, not 0.
void SinCos(float degrees, float* s, float* c) {
    const double radians = static_cast<double>(degrees) * kDegToRad;
    *s = static_cast<float>(std::sin(radians));
    *c = static_cast<float>(std::cos(radians));
}

void Clear(Matrix44* out) { memset(out->m, 0, sizeof(out->m)); }

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void Matrix44_Identity(Matrix44* out) {
    Clear(out);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

// Row 1 is where the y axis goes: at 90 degrees (0, 1, 0) becomes (0, 0, -1).
void Matrix44_RotationX(Matrix44* out, float angle) {
    float s, c;
    SinCos(angle, &s, &c);
    Matrix44_Identity(out);
    out->m[5] = c;
    out->m[6] = -s;
    out->m[9] = s;
    out->m[10] = c;
}

// At 90 degrees (1, 0, 0) becomes (0, 0, 1).
void Matrix44_RotationY(Matrix44* out, float angle) {
    float s, c;
    SinCos(angle, &s, &c);
    Matrix44_Identity(out);
    out->m[0] = c;
    out->m[2] = s;
    out->m[8] = -s;
    out->m[10] = c;
}

// At 90 degrees (1, 0, 0) becomes (0, -1, 0).
void Matrix44_RotationZ(Matrix44* out, float angle) {
    float s, c;
    SinCos(angle, &s, &c);
    Matrix44_Identity(out);
    out->m[0] = c;
    out->m[1] = -s;
    out->m[4] = s;
    out->m[5] = c;
}

// The caller's axis is left at unit length, which the terms below rely on. About (0, 0, 1) by 90
// degrees, row 0 comes to (0, 1, 0), so (1, 0, 0) turns to (0, 1, 0).
void Matrix44_RotationAxis(Matrix44* out, Vector3* axis, float angle) {
    Vector3_Normalise(axis);
    float s, c;
    SinCos(angle, &s, &c);
    const float t = 1.0f - c;
    const float x = axis->x, y = axis->y, z = axis->z;
    float* m = out->m;
    m[0] = c + x * x * t;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[3] = 0.0f;
    m[4] = t * x * y - s * z;
    m[5] = c + y * y * t;
    m[6] = t * y * z + s * x;
    m[7] = 0.0f;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = c + z * z * t;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void Matrix44_Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b) {
    // Built aside, so a caller that passes an operand as the output still
    // gets the product rather than a half-overwritten mix.
    Matrix44 product;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = a->m[r * 4] * b->m[c];
            // Terms are added in rising k; another order could round differently in the last bits.
            for (int k = 1; k < 4; ++k) sum += a->m[r * 4 + k] * b->m[k * 4 + c];
            product.m[r * 4 + c] = sum;
        }
    }
    *out = product;
}

// Builds the camera axes by cross products: z towards the target, x = up x z, y = z x x. Up need
// not be perpendicular to the view, but must not be parallel to it, nor may eye equal target:
// either gives a zero vector to normalise. From eye (0, 0, -10) to the origin with up (0, 1, 0),
// the axes stay unchanged and m[14] is 10, so the origin lies at depth 10.
void Matrix44_LookAt(Matrix44* out, const Vector3* eye, const Vector3* target, const Vector3* up) {
    Vector3 z{target->x - eye->x, target->y - eye->y, target->z - eye->z};
    Vector3_Normalise(&z);
    Vector3 u;
    Vector3_Normalised(up, &u);
    Vector3 x{u.y * z.z - u.z * z.y, u.z * z.x - u.x * z.z, u.x * z.y - u.y * z.x};
    Vector3_Normalise(&x);
    Vector3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    Vector3_Normalise(&y);
    float* m = out->m;
    m[0] = x.x, m[1] = y.x, m[2] = z.x, m[3] = 0.0f;
    m[4] = x.y, m[5] = y.y, m[6] = z.y, m[7] = 0.0f;
    m[8] = x.z, m[9] = y.z, m[10] = z.z, m[11] = 0.0f;
    // Minus the eye's position along each camera axis, so that the eye itself maps to the origin.
    m[12] = -Dot(x, *eye);
    m[13] = -Dot(y, *eye);
    m[14] = -Dot(z, *eye);
    m[15] = 1.0f;
}

// fov is the vertical angle. m[11] copies the view depth into w for the divide, which gives 0 at
// zNear and 1 at zFar. With 1 and 101, m[10] is 1.01 and m[14] is -1.01: depth 101 gives (102.01 -
// 1.01) / 101 = 1.
void Matrix44_PerspectiveFov(Matrix44* out, float fov, float aspect, float zNear, float zFar) {
    const float f = 1.0f / static_cast<float>(std::tan(fov / 2.0f));
    Clear(out);
    out->m[0] = f / aspect;
    out->m[5] = f;
    out->m[10] = zFar / (zFar - zNear);
    out->m[11] = 1.0f;
    out->m[14] = -zNear * zFar / (zFar - zNear);
}

// width and height are measured on the near plane: x = width / 2 at depth zNear gives zNear, which
// divided by w = zNear is 1.
void Matrix44_Perspective(Matrix44* out, float width, float height, float zNear, float zFar) {
    Clear(out);
    out->m[0] = 2.0f * zNear / width;
    out->m[5] = 2.0f * zNear / height;
    out->m[10] = zFar / (zFar - zNear);
    out->m[11] = 1.0f;
    out->m[14] = zNear * zFar / (zNear - zFar);
}

// w stays 1, so size does not change with depth; zNear maps to 0 and zFar to 1, linearly.
void Matrix44_Ortho(Matrix44* out, float width, float height, float zNear, float zFar) {
    Clear(out);
    out->m[0] = 2.0f / width;
    out->m[5] = 2.0f / height;
    out->m[10] = 1.0f / (zFar - zNear);
    out->m[14] = zNear / (zNear - zFar);
    out->m[15] = 1.0f;
}

void Vector3_Normalise(Vector3* v) {
    const float inv = 1.0f / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x *= inv;
    v->y *= inv;
    v->z *= inv;
}

void Vector3_Normalised(const Vector3* v, Vector3* out) {
    *out = *v;
    Vector3_Normalise(out);
}
