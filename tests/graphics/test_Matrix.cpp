// Transform builders: element layout, rotation senses, products, view and
// projection matrices against values worked out by hand.
#include "graphics/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A homogeneous row vector: w = 1 marks a point, so that row 3 of a matrix (elements 12 to 14)
// translates it.
struct Vec4 {
    float x, y, z, w;
};

// Row vector times matrix, as the device applies it.
Vec4 Apply(const Matrix44& m, Vec4 v) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4];
    for (int c = 0; c < 4; ++c) {
        out[c] = 0;
        // Element k * 4 + c is row k, column c, so each output component is the dot product of the
        // vector with one column. No divide by w follows; the projection checks do that
        // themselves.
        for (int k = 0; k < 4; ++k) out[c] += in[k] * m.m[k * 4 + c];
    }
    return {out[0], out[1], out[2], out[3]};
}

// NaN compares unequal to everything and fails EXPECT_NEAR too, so an element that a builder
// forgets to write cannot pass by luck.
Matrix44 Poisoned() {
    Matrix44 m;
    for (float& e : m.m) e = std::numeric_limits<float>::quiet_NaN();
    return m;
}

void ExpectNear(const Matrix44& a, const Matrix44& b, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

bool AnyNonFinite(const Matrix44& m) {
    for (float e : m.m)
        if (!std::isfinite(e)) return true;
    return false;
}

// The factor is pi / 180 rounded to single precision but held as a double. The sine is taken in
// double and narrowed only at the end; the axis rotation test compares the results exactly, so a
// change of constant or precision here can break it.
float Sin(float degrees) { return static_cast<float>(std::sin(degrees * 0.01745329238474369)); }
float Cos(float degrees) { return static_cast<float>(std::cos(degrees * 0.01745329238474369)); }

TEST(Matrix, AxisRotationsPlaceSineAndCosineAtTheirElements) {
    struct Case {
        void (*build)(Matrix44*, float);
        // For RotationX, element 6 (row 1, column 2) holds -s and element 9 (row 2, column 1)
        // holds s.
        int cc1, cc2, minusS, plusS;  // elements holding c, c, -s, s
    } cases[] = {
        {Matrix44_RotationX, 5, 10, 6, 9},
        {Matrix44_RotationY, 0, 10, 8, 2},
        {Matrix44_RotationZ, 0, 5, 1, 4},
    };
    const float angle = 30.0f;
    for (const Case& c : cases) {
        Matrix44 m = Poisoned();
        c.build(&m, angle);
        Matrix44 expected;
        // Starting from identity makes the loop below also demand exact ones and zeros in the
        // elements the rotation does not turn.
        Matrix44_Identity(&expected);
        expected.m[c.cc1] = expected.m[c.cc2] = Cos(angle);
        expected.m[c.minusS] = -Sin(angle);
        expected.m[c.plusS] = Sin(angle);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected.m[i]) << "case " << c.cc1 << " element " << i;
    }
}

TEST(Matrix, RotationZOfNinetyDegreesTurnsRowVectorsClockwise) {
    Matrix44 m;
    Matrix44_RotationZ(&m, 90.0f);
    // With c = 0 and s = 1, a picks row 0, (c, -s) = (0, -1), and b picks row 1, (s, c) = (1, 0).
    const Vec4 a = Apply(m, {1, 0, 0, 1}), b = Apply(m, {0, 1, 0, 1});
    EXPECT_NEAR(a.x, 0, 1e-6);
    EXPECT_NEAR(a.y, -1, 1e-6);
    EXPECT_NEAR(b.x, 1, 1e-6);
    EXPECT_NEAR(b.y, 0, 1e-6);
}

TEST(Matrix, RotationAxisByNegatedAngleMatchesTheAxisRotations) {
    struct Case {
        Vector3 axis;
        void (*build)(Matrix44*, float);
    } cases[] = {
        {{2, 0, 0}, Matrix44_RotationX},
        {{0, 0.5f, 0}, Matrix44_RotationY},
        {{0, 0, 3}, Matrix44_RotationZ},
    };
    for (float angle : {25.0f, -140.0f, 90.0f}) {
        // Copied by value because RotationAxis rewrites the axis: by reference, the later angles
        // would start from a unit axis and no longer exercise lengths 2, 0.5 and 3.
        for (Case c : cases) {
            Matrix44 byAxis = Poisoned(), byBuilder;
            // RotationAxis turns the opposite way to the three axis builders, hence the negated
            // angle.
            Matrix44_RotationAxis(&byAxis, &c.axis, -angle);
            c.build(&byBuilder, angle);
            ExpectNear(byAxis, byBuilder, 1e-6f);
            // The axis is normalised in place.
            EXPECT_FLOAT_EQ(c.axis.x + c.axis.y + c.axis.z, 1.0f);
        }
    }
}

TEST(Matrix, RotationAxisAboutADiagonalKeepsTheAxisAndCyclesTheOthers) {
    // A third of a turn about (1, 1, 1) permutes the coordinate axes.
    Vector3 axis{1, 1, 1};
    Matrix44 m;
    Matrix44_RotationAxis(&m, &axis, 120.0f);
    // The point x reads row 0: m00 = c + t/3 = -0.5 + 0.5 = 0, while m01 = 0.5 + 0.5 = 1, so +x
    // lands on +y.
    const Vec4 onAxis = Apply(m, {1, 1, 1, 1}), x = Apply(m, {1, 0, 0, 1});
    EXPECT_NEAR(onAxis.x, 1, 1e-5);
    EXPECT_NEAR(onAxis.y, 1, 1e-5);
    EXPECT_NEAR(onAxis.z, 1, 1e-5);
    EXPECT_NEAR(x.x, 0, 1e-5);
    EXPECT_NEAR(x.y, 1, 1e-5);  // m01 = t*x*y + s*z with t = 3/2, s = sqrt(3)/2, x = y = z = 1/sqrt(3)
    EXPECT_NEAR(x.z, 0, 1e-5);
    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_EQ(m.m[12], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
}

TEST(Matrix, MultiplyIsRowByColumn) {
    Matrix44 a, b, out = Poisoned();
    for (int i = 0; i < 16; ++i) {
        a.m[i] = static_cast<float>(i + 1);
        // The values run -2 0 2 -1 1 and repeat every five elements, out of step with the rows of
        // four. Small integers keep every product exact in float, which allows EXPECT_EQ.
        b.m[i] = static_cast<float>((i * 7) % 5 - 2);
    }
    Matrix44_Multiply(&out, &a, &b);
    // Row 1 of a is 5 6 7 8; column 2 of b is b[2], b[6], b[10], b[14] = 2 0 -2 1.
    EXPECT_EQ(out.m[6], 4.0f);
    // Row 3 (13 14 15 16) by column 0 (-2 1 -1 2); row 0 (1 2 3 4) by column 3 (-1 2 0 -2).
    EXPECT_EQ(out.m[12], 5.0f);
    EXPECT_EQ(out.m[3], -5.0f);
    Matrix44 reversed;
    Matrix44_Multiply(&reversed, &b, &a);
    // Here row 1 of b (1 -2 0 2) meets column 2 of a (3 7 11 15), giving 19 instead of 4.
    EXPECT_NE(reversed.m[6], out.m[6]);
    // The output may be an operand.
    Matrix44 inPlace = a;
    // Writing results straight into the output would overwrite elements of the left operand that
    // the rest of the row still needs.
    Matrix44_Multiply(&inPlace, &inPlace, &b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace.m[i], out.m[i]) << i;
}

TEST(Matrix, ProductAppliesTheLeftMatrixFirst) {
    // Translation then a quarter turn: the translated point turns about the origin.
    Matrix44 t, r, tr;
    Matrix44_Identity(&t);
    t.m[12] = 10;
    Matrix44_RotationZ(&r, 90.0f);
    Matrix44_Multiply(&tr, &t, &r);
    // The origin moves to (10, 0) and then turns to (0, -10). With the operands swapped it would
    // stay at (10, 0).
    const Vec4 p = Apply(tr, {0, 0, 0, 1});
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, -10, 1e-5);
}

TEST(Matrix, LookAtPutsTheTargetOnThePositiveZAxis) {
    struct Case {
        Vector3 eye, target, up;
        float distance;
    } cases[] = {
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 10},
        {{1, 2, 3}, {1, 2, 7}, {0, 5, 0}, 4},
        {{0, 0, 0}, {5, 0, 0}, {0, 1, 0}, 5},
        {{3, -4, 0}, {3, 4, 0}, {0, 0, 2}, 8},
    };
    for (const Case& c : cases) {
        Matrix44 m = Poisoned();
        Matrix44_LookAt(&m, &c.eye, &c.target, &c.up);
        const Vec4 eye = Apply(m, {c.eye.x, c.eye.y, c.eye.z, 1});
        const Vec4 target = Apply(m, {c.target.x, c.target.y, c.target.z, 1});
        EXPECT_NEAR(eye.x, 0, 1e-5);
        EXPECT_NEAR(eye.y, 0, 1e-5);
        EXPECT_NEAR(eye.z, 0, 1e-5);
        EXPECT_NEAR(target.x, 0, 1e-5);
        EXPECT_NEAR(target.y, 0, 1e-5);
        EXPECT_NEAR(target.z, c.distance, 1e-5);
        // Column 3 must be exactly 0 0 0 1, so that w stays 1 through the view transform.
        EXPECT_EQ(m.m[3], 0.0f);
        EXPECT_EQ(m.m[7], 0.0f);
        EXPECT_EQ(m.m[11], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
    // Looking along +x with y up: the view's x axis is world -z (left-handed).
    const Vector3 eye{0, 0, 0}, target{5, 0, 0}, up{0, 1, 0};
    Matrix44 m;
    Matrix44_LookAt(&m, &eye, &target, &up);
    // The loop above only tests points on the view's z axis, which a mirrored x or y axis would
    // also satisfy. These elements fix the directions: world z goes to view -x, world y to view y
    // and world x to view z.
    EXPECT_EQ(m.m[8], -1.0f);
    EXPECT_EQ(m.m[5], 1.0f);
    EXPECT_EQ(m.m[2], 1.0f);
}

TEST(Matrix, DegenerateVectorsGiveNonFiniteElements) {
    Vector3 zeroAxis{0, 0, 0};
    Matrix44 m;
    Matrix44_RotationAxis(&m, &zeroAxis, 45.0f);
    EXPECT_TRUE(AnyNonFinite(m));
    // The up vector parallel to the view direction and the zero one both give a zero cross
    // product; eye equal to target, further down, gives a zero direction. Callers get non-finite
    // elements, not a fallback matrix.
    const Vector3 eye{0, 0, 0}, target{0, 5, 0}, parallelUp{0, 1, 0}, zeroUp{0, 0, 0};
    Matrix44_LookAt(&m, &eye, &target, &parallelUp);
    EXPECT_TRUE(AnyNonFinite(m));
    Matrix44_LookAt(&m, &eye, &target, &zeroUp);
    EXPECT_TRUE(AnyNonFinite(m));
    Matrix44_LookAt(&m, &eye, &eye, &parallelUp);
    EXPECT_TRUE(AnyNonFinite(m));
}

TEST(Matrix, Projections) {
    Matrix44 m = Poisoned();
    // A quarter-turn field of view gives a y scale of 1 / tan(45 degrees) = 1, and aspect 2 halves
    // it for x. Depth uses far / (far - near) = 101 / 100.
    Matrix44_PerspectiveFov(&m, 1.5707963f, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(m.m[0], 0.5f, 1e-6);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(m.m[10], 1.01f);
    EXPECT_FLOAT_EQ(m.m[14], -1.01f);
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    // w carries the view-space z; near maps to depth 0 and far to 1.
    Vec4 p = Apply(m, {0, 0, 1, 1});
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_NEAR(p.z / p.w, 0, 1e-6);
    p = Apply(m, {3, 4, 101, 1});
    EXPECT_EQ(p.w, 101.0f);
    // (101 * 1.01 - 1.01) / 101 = 1; x and y have no part in depth.
    EXPECT_NEAR(p.z / p.w, 1, 1e-6);

    // Poisoned again, so elements left from the previous projection cannot satisfy the next
    // checks.
    m = Poisoned();
    // Takes the size of the near plane instead of an angle: 2 * near / width = 2 / 1 and 2 * near
    // / height = 2 / 0.5.
    Matrix44_Perspective(&m, 1.0f, 0.5f, 1.0f, 32000.0f);
    EXPECT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.m[5], 4.0f);
    EXPECT_FLOAT_EQ(m.m[10], 32000.0f / 31999.0f);
    EXPECT_FLOAT_EQ(m.m[14], -32000.0f / 31999.0f);
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    EXPECT_FALSE(AnyNonFinite(m));

    m = Poisoned();
    Matrix44_Ortho(&m, 640.0f, -480.0f, 1.0f, 32000.0f);
    EXPECT_FALSE(AnyNonFinite(m));
    // Half the width and half the height reach the edge of the volume, which is centred on the
    // origin: 320 * 2 / 640 = 1 and 240 * 2 / -480 = -1.
    p = Apply(m, {320, 240, 1, 1});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, -1.0f);  // a negative height makes y grow downwards
    EXPECT_NEAR(p.z, 0, 1e-7);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_NEAR(Apply(m, {0, 0, 32000, 1}).z, 1, 1e-6);
    // All but the three scales, the depth offset (14) and element 15 must be zero; column 3 then
    // leaves w at 1 and depth stays linear.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13}) EXPECT_EQ(m.m[i], 0.0f) << i;
}

TEST(Matrix, Normalise) {
    Vector3 v{3, 4, 0}, out{};
    Vector3_Normalised(&v, &out);
    EXPECT_EQ(v.x, 3.0f);  // the input is unchanged
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.y, 0.8f);
    EXPECT_EQ(out.z, 0.0f);
    Vector3_Normalise(&v);
    // The in-place form must match the copying form bit for bit, so both need the same arithmetic.
    EXPECT_EQ(v.x, out.x);
    EXPECT_EQ(v.y, out.y);
    // One reciprocal, three multiplications: exactly x * (1 / length).
    Vector3 w{1, 1, 1};
    Vector3_Normalise(&w);
    EXPECT_EQ(w.x, 1.0f * (1.0f / std::sqrt(3.0f)));
}

}  // namespace
