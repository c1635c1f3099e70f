// The math, random, array, geometry and string built-ins ("Math.." group):
// the registrar and the handlers. Handlers only read and check arguments;
// the work is in MathSingle.h, StringFormat and StringOps.
#pragma once

#include "script/Value.h"

#include <cstdint>

// Declares the handlers in one place so that a single registration table can point at functions
// spread over several source files. Each is called with the same five parameters, writes its
// answer through result and finds its argument count in argc. CGameInstance needs no definition
// here, because the handlers take it by pointer only.
struct CGameInstance;

// Registers the 79 functions of the group, in their fixed order.
void Function_Math_Init();

// Spells out the shared signature once and is undefined at the end of the header. It has to match
// BuiltinHandler and the definitions, otherwise the table fails to compile or link.
#define QM_MATH_BUILTIN(name) void name(CValue* result, CGameInstance* self, CGameInstance* other, int32_t argc, CValue* args)

// Type and array tests.
QM_MATH_BUILTIN(F_IsReal);
QM_MATH_BUILTIN(F_IsString);
QM_MATH_BUILTIN(F_IsArray);
QM_MATH_BUILTIN(F_ArrayLength1d);
QM_MATH_BUILTIN(F_ArrayLength2d);
// Height is the number of rows, while the two length functions measure a single row.
QM_MATH_BUILTIN(F_ArrayHeight2d);
// Random.
QM_MATH_BUILTIN(F_Random);
QM_MATH_BUILTIN(F_RandomRange);
QM_MATH_BUILTIN(F_Irandom);
QM_MATH_BUILTIN(F_IrandomRange);
QM_MATH_BUILTIN(F_RandomSetSeed);
QM_MATH_BUILTIN(F_RandomGetSeed);
QM_MATH_BUILTIN(F_Randomize);
// Arithmetic.
QM_MATH_BUILTIN(F_Abs);
// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
QM_MATH_BUILTIN(F_Round);
QM_MATH_BUILTIN(F_Floor);
QM_MATH_BUILTIN(F_Ceil);
QM_MATH_BUILTIN(F_Sign);
QM_MATH_BUILTIN(F_Frac);
QM_MATH_BUILTIN(F_Sqrt);
QM_MATH_BUILTIN(F_Sqr);
QM_MATH_BUILTIN(F_Exp);
QM_MATH_BUILTIN(F_Ln);
QM_MATH_BUILTIN(F_Log2);
QM_MATH_BUILTIN(F_Log10);
QM_MATH_BUILTIN(F_Sin);
QM_MATH_BUILTIN(F_Cos);
QM_MATH_BUILTIN(F_Tan);
QM_MATH_BUILTIN(F_Arcsin);
QM_MATH_BUILTIN(F_Arccos);
QM_MATH_BUILTIN(F_Arctan);
QM_MATH_BUILTIN(F_Arctan2);
QM_MATH_BUILTIN(F_Degtorad);
QM_MATH_BUILTIN(F_Radtodeg);
QM_MATH_BUILTIN(F_Power);
QM_MATH_BUILTIN(F_Logn);
// Aggregates.
QM_MATH_BUILTIN(F_Min);
QM_MATH_BUILTIN(F_Max);
QM_MATH_BUILTIN(F_Min3);
QM_MATH_BUILTIN(F_Max3);
QM_MATH_BUILTIN(F_Mean);
// Sorts its own copy of the numbers, so args keep their order.
QM_MATH_BUILTIN(F_Median);
QM_MATH_BUILTIN(F_Choose);
QM_MATH_BUILTIN(F_Clamp);
QM_MATH_BUILTIN(F_Lerp);
// Strings.
QM_MATH_BUILTIN(F_Real);
QM_MATH_BUILTIN(F_String);
QM_MATH_BUILTIN(F_StringFormat);
QM_MATH_BUILTIN(F_Chr);
// Gives one raw byte where F_Chr encodes UTF-8: 233 is one byte here and two bytes there.
QM_MATH_BUILTIN(F_AnsiChar);
QM_MATH_BUILTIN(F_Ord);
QM_MATH_BUILTIN(F_StringLength);
QM_MATH_BUILTIN(F_StringPos);
QM_MATH_BUILTIN(F_StringCopy);
QM_MATH_BUILTIN(F_StringCharAt);
QM_MATH_BUILTIN(F_StringByteLength);
// Counts bytes, not characters, as do F_StringByteLength and F_StringSetByteAt.
QM_MATH_BUILTIN(F_StringByteAt);
QM_MATH_BUILTIN(F_StringSetByteAt);
QM_MATH_BUILTIN(F_StringDelete);
QM_MATH_BUILTIN(F_StringInsert);
QM_MATH_BUILTIN(F_StringLower);
QM_MATH_BUILTIN(F_StringUpper);
QM_MATH_BUILTIN(F_StringRepeat);
QM_MATH_BUILTIN(F_StringLetters);
QM_MATH_BUILTIN(F_StringDigits);
QM_MATH_BUILTIN(F_StringLettersdigits);
QM_MATH_BUILTIN(F_StringReplace);
QM_MATH_BUILTIN(F_StringReplaceAll);
QM_MATH_BUILTIN(F_StringCount);
// Geometry and the math epsilon.
QM_MATH_BUILTIN(F_PointDistance);
QM_MATH_BUILTIN(F_PointDirection);
QM_MATH_BUILTIN(F_LengthdirX);
QM_MATH_BUILTIN(F_LengthdirY);
QM_MATH_BUILTIN(F_PointDistance3d);
QM_MATH_BUILTIN(F_DotProduct);
QM_MATH_BUILTIN(F_DotProductNormalised);
QM_MATH_BUILTIN(F_DotProduct3d);
QM_MATH_BUILTIN(F_DotProduct3dNormalised);
QM_MATH_BUILTIN(F_MathSetEpsilon);

#undef QM_MATH_BUILTIN
