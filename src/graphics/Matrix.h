// The transform builders: every matrix the graphics subsystem hands to the
// device is made here. Matrices are 4 x 4 single-precision floats, row-major,
// for row vectors multiplied on the left (v' = v x M), translation in row 3:
// the layout the device's transform interface takes unchanged.
#pragma once

#include <cstdint>

struct Vector3 {
    float x, y, z;
};

struct Matrix44 {
    float m[16];  // (row r, column c) at r * 4 + c
    bool operator==(const Matrix44&) const = default;
};

// Angles of the rotations are in degrees; the projections take radians.
void Matrix44_Identity(Matrix44* out);
void Matrix44_RotationX(Matrix44* out, float angle);
void Matrix44_RotationY(Matrix44* out, float angle);
void Matrix44_RotationZ(Matrix44* out, float angle);
// Normalises the axis in place first. Turns the opposite way to the axis
// rotations above: about (0, 0, 1), -a equals Matrix44_RotationZ by a.
void Matrix44_RotationAxis(Matrix44* out, Vector3* axis, float angle);
// out = a x b; out may be a or b.
void Matrix44_Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b);
// Left-handed view matrix.
void Matrix44_LookAt(Matrix44* out, const Vector3* eye, const Vector3* target, const Vector3* up);
void Matrix44_PerspectiveFov(Matrix44* out, float fov, float aspect, float zNear, float zFar);
void Matrix44_Perspective(Matrix44* out, float width, float height, float zNear, float zFar);
void Matrix44_Ortho(Matrix44* out, float width, float height, float zNear, float zFar);

// Zero-length vectors are not guarded: they give non-finite components, which
// reach the device as they are.
void Vector3_Normalise(Vector3* v);
void Vector3_Normalised(const Vector3* v, Vector3* out);
