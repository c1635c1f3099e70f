// The script projections, the world transform built-ins' operations and the
// world-transform stack. Matrices reach the device through WriteMatrix, which
// flushes the batch first, so earlier drawing keeps its transform.
#include "graphics/GR_3D.h"
#include "graphics/Graphics_State.h"

#include "graphics/Graphics_View.h"

#include <cmath>

namespace {

// Builds matrices and writes them to the view, projection and world slots. The projection
// functions place the camera through SetView, and all but the plain one also replace the
// projection matrix and record its depth range and kind in Graphics_State. The world operations
// come in pairs: a Set form replaces the current matrix, an Add form reads it back, multiplies and
// writes the product. The stack keeps copies of the world matrix in Graphics_State.transform, with
// top as the index of the last one.
constexpr float kDegToRad = 0.017453292f;
constexpr float kPi = 3.1415927f;

GRTransformState& State() { return Graphics_State.transform; }

void SetWorld(const Matrix44& m) { Graphics::WriteMatrix(GR_MATRIX_WORLD, &m); }

void AddWorld(const Matrix44& m) {
    Matrix44 world;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &world);
    // The new transform is the second operand, and swapping the two would change the result, as
    // matrix products do not commute. The output is also the first input, so Matrix44_Multiply has
    // to allow that.
    Matrix44_Multiply(&world, &world, &m);
    SetWorld(world);
}

Matrix44 Translation(float x, float y, float z) {
    Matrix44 m;
    Matrix44_Identity(&m);
    // Translation sits in elements 12 to 14, the last row of a row-vector matrix.
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

Matrix44 Scaling(float x, float y, float z) {
    Matrix44 m;
    Matrix44_Identity(&m);
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// Passes the angle on exactly as given, whereas AxisRotation negates it.
Matrix44 Rotation(void (*make)(Matrix44*, float), float angle) {
    Matrix44 m;
    make(&m, angle);
    return m;
}

Matrix44 AxisRotation(float x, float y, float z, float angle) {
    Matrix44 m;
    Vector3 axis = {x, y, z};
    Matrix44_RotationAxis(&m, &axis, -angle);
    return m;
}

void SetView(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
             float upZ) {
    const Vector3 eye = {fromX, fromY, fromZ}, target = {toX, toY, toZ}, up = {upX, upY, upZ};
    Matrix44 view;
    Matrix44_LookAt(&view, &eye, &target, &up);
    Graphics::WriteMatrix(GR_MATRIX_VIEW, &view);
}

}  // namespace

// Moves only the camera; the projection matrix, fog range and flags stay as the last call left
// them.
void GR_3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                         float upY, float upZ) {
    SetView(fromX, fromY, fromZ, toX, toY, toZ, upX, upY, upZ);
}

void GR_3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                            float upY, float upZ, float angle, float aspect, float zNear, float zFar) {
    SetView(fromX, fromY, fromZ, toX, toY, toZ, upX, upY, upZ);
    // The fog range follows the clip planes, so it must be updated whenever the projection matrix
    // is.
    Graphics_State.projection.fogNear = zNear;
    Graphics_State.projection.fogFar = zFar;
    Graphics_State.projection.orthographic = false;
    Matrix44 projection;
    Matrix44_PerspectiveFov(&projection, angle * kDegToRad, aspect, zNear, zFar);
    Graphics::WriteMatrix(GR_MATRIX_PROJECTION, &projection);
    Graphics_State.projectionOverride = false;
}

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
    // The angle turns the camera through its up vector: 0 degrees gives (0, 1), 90 gives about
    // (-1, 0).
    const float a = -angle * kPi / 180.0f;
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // The eye looks along +z from -16000; with clip distances 1 to 32000, depths from -15999 to
    // 16000 are visible.
    SetView(cx, cy, -16000.0f, cx, cy, 0.0f, std::sin(a), std::cos(a), 0.0f);
    Graphics_State.projection.fogNear = 1.0f;
    Graphics_State.projection.fogFar = 32000.0f;
    Graphics_State.projection.orthographic = true;
    Matrix44 projection;
    // The negative height flips the vertical axis.
    Matrix44_Ortho(&projection, w, -h, 1.0f, 32000.0f);
    Graphics::WriteMatrix(GR_MATRIX_PROJECTION, &projection);
    Graphics_State.projectionOverride = true;
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
    const float a = -angle * kDegToRad;
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // The eye stands back by the width w. The projection is 1 by h / w at distance 1, so at z = 0
    // it spans w by h: for 640 x 480, 1 x 0.75 grows to 640 x 480. w must not be 0.
    SetView(cx, cy, -w, cx, cy, 0.0f, std::sin(a), std::cos(a), 0.0f);
    Graphics_State.projection.fogNear = 1.0f;
    Graphics_State.projection.fogFar = 32000.0f;
    Graphics_State.projection.orthographic = false;
    Matrix44 projection;
    Matrix44_Perspective(&projection, 1.0f, h / w, 1.0f, 32000.0f);
    Graphics::WriteMatrix(GR_MATRIX_PROJECTION, &projection);
    Graphics_State.projectionOverride = false;
}

void GR_3D_TransformSetIdentity() {
    Matrix44 m;
    Matrix44_Identity(&m);
    SetWorld(m);
}
void GR_3D_TransformSetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_3D_TransformAddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_3D_TransformSetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_3D_TransformAddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_3D_TransformSetRotationX(float angle) { SetWorld(Rotation(Matrix44_RotationX, angle)); }
void GR_3D_TransformAddRotationX(float angle) { AddWorld(Rotation(Matrix44_RotationX, angle)); }
void GR_3D_TransformSetRotationY(float angle) { SetWorld(Rotation(Matrix44_RotationY, angle)); }
void GR_3D_TransformAddRotationY(float angle) { AddWorld(Rotation(Matrix44_RotationY, angle)); }
void GR_3D_TransformSetRotationZ(float angle) { SetWorld(Rotation(Matrix44_RotationZ, angle)); }
void GR_3D_TransformAddRotationZ(float angle) { AddWorld(Rotation(Matrix44_RotationZ, angle)); }
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle) {
    SetWorld(AxisRotation(x, y, z, angle));
}
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle) {
    AddWorld(AxisRotation(x, y, z, angle));
}

// ---- the stack ------------------------------------------------------------------------

bool GR_3D_StackClear() {
    // -1 means empty; 0 would already mean one entry. The world matrix is not touched.
    State().top = -1;
    return true;
}

bool GR_3D_StackEmpty() { return State().top < 0; }

bool GR_3D_StackPush() {
    // A full stack refuses the push and keeps its contents.
    if (State().top >= GR_3D_STACK_SIZE - 1) return false;
    ++State().top;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &State().stack[State().top]);
    return true;
}

bool GR_3D_StackPop() {
    if (State().top < 0) return false;
    // The entry is written before top moves, as top still has to index it.
    SetWorld(State().stack[State().top]);
    --State().top;
    return true;
}

// Applies the saved matrix again but keeps it, so one push can serve several returns to the same
// transform.
bool GR_3D_StackTop() {
    if (State().top < 0) return false;
    SetWorld(State().stack[State().top]);
    return true;
}

// Drops the entry without changing the current world matrix.
bool GR_3D_StackDiscard() {
    if (State().top < 0) return false;
    --State().top;
    return true;
}

