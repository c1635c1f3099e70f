// Geometry built-ins of the "Math.." group (directions in degrees,
// counter-clockwise with y growing downwards) and math_set_epsilon.
#include "bindings/data/Function_Math.h"

#include "data/MathSingle.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/VM_Operators.h"

#include <cmath>

namespace {

double Arg(const CValue* args, int i) { return args[i].real; }

// The dot product over the arguments rounded to single, divided by the two
// lengths, each computed and rounded in single. A zero vector gives the
// IEEE quotient (NaN), as the engine always has.
double NormalisedDot(const CValue* args, int dims) {
    double v[6];
    for (int i = 0; i < 2 * dims; ++i) v[i] = Single(Arg(args, i));
    double dot = 0.0, sumA = 0.0, sumB = 0.0;
    for (int i = 0; i < dims; ++i) {
        dot += v[i] * v[dims + i];
        sumA += v[i] * v[i];
        sumB += v[dims + i] * v[dims + i];
    }
    return Single(dot) / (Single_Length(sumA) * Single_Length(sumB));
}

}  // namespace

QM_BUILTIN(F_PointDistance) {
    CValue::SetReal(result, Single_PointDistance(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3)));
}

QM_BUILTIN(F_PointDirection) {
    CValue::SetReal(result, Single_PointDirection(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3)));
}

QM_BUILTIN(F_LengthdirX) { CValue::SetReal(result, Single_LengthDirX(Arg(args, 0), Arg(args, 1))); }
QM_BUILTIN(F_LengthdirY) { CValue::SetReal(result, Single_LengthDirY(Arg(args, 0), Arg(args, 1))); }

QM_BUILTIN(F_PointDistance3d) {
    CValue::SetReal(result, Single_PointDistance3d(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3),
                                                   Arg(args, 4), Arg(args, 5)));
}

QM_BUILTIN(F_DotProduct) {
    CValue::SetReal(result, Arg(args, 0) * Arg(args, 2) + Arg(args, 1) * Arg(args, 3));
}

QM_BUILTIN(F_DotProductNormalised) { CValue::SetReal(result, NormalisedDot(args, 2)); }

QM_BUILTIN(F_DotProduct3d) {
    CValue::SetReal(result, Arg(args, 0) * Arg(args, 3) + Arg(args, 1) * Arg(args, 4) + Arg(args, 2) * Arg(args, 5));
}

QM_BUILTIN(F_DotProduct3dNormalised) { CValue::SetReal(result, NormalisedDot(args, 3)); }

QM_BUILTIN(F_MathSetEpsilon) {
    if (args[0].Kind() != VALUE_REAL) return;  // strings (and arrays) are ignored
    const double epsilon = args[0].real;
    if (epsilon >= 0.0 && epsilon < 1.0) Script_State.run.epsilon = epsilon;
    else Code_Error_Report("math_set_epsilon :: value should be between 0 and 1", true);
}
