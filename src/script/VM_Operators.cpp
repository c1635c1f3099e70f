// The VM's operators, comparisons and conversions over typed stack entries.
// A variable entry takes part by its kind (a real as a real, a string as a
// text); string entries own their texts and are freed once consumed. Numbers
// are formatted and parsed in the "C" locale whatever the process's locale.
#include "script/VM_Operators.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "script/Code_ErrorHint.h"
#include "script/VM.h"
#include "script/VM_Stack.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>


namespace {

// ---- operands -------------------------------------------------------------------

struct Operand {
    // Ownership follows raw and arithmetic follows type. A variable holding a real has raw VMT_VAR
    // and type VMT_DOUBLE, so it computes like a real but is still released as a variable.
    uint8_t raw;   // type of the stack entry
    uint8_t type;  // after reading a variable by its kind
    bool bad;      // a variable of a kind that cannot take part
    bool array;    // ... because it held an array
    // Only the member that matches type may be read; the As... helpers below pick it by type.
    union {
        double d;
        float f;
        int32_t i;
        int64_t l;
        bool b;
    };
    // For a variable holding a string this is the same pointer as v.text, not a second copy, so
    // only one of the two may ever be freed.
    char* s;
    CValue v;      // the variable entry, released with the operand
};

// Reads the entry at sp and returns sp moved up past it, so two calls in a row take the top entry
// first and then the one beneath. Ownership of a text or variable moves into the operand, and the
// caller must release it or hand it on.
uint8_t* PopOperand(uint8_t type, uint8_t* sp, Operand* o) {
    o->raw = o->type = type;
    o->bad = o->array = false;
    // Clears the whole union, so a type without a case below still reads as zero.
    o->l = 0;
    o->s = nullptr;
    o->v = CValue{};
    switch (type) {
        case VMT_DOUBLE: o->d = VM_GetD(sp); break;
        case VMT_FLOAT: o->f = VM_GetF(sp); break;
        case VMT_INT: o->i = VM_GetI(sp); break;
        case VMT_LONG: o->l = VM_GetL(sp); break;
        case VMT_BOOL: o->b = VM_GetB(sp); break;
        case VMT_STRING: o->s = VM_GetS(sp); break;
        case VMT_VAR:
            o->v = VM_GetV(sp);
            if (o->v.Kind() == VALUE_REAL) {
                o->type = VMT_DOUBLE;
                o->d = o->v.real;
            } else if (o->v.Kind() == VALUE_STRING) {
                o->type = VMT_STRING;
                o->s = o->v.text;
            } else {
                // The type stays VMT_VAR here, which none of the numeric or text paths accept.
                // Callers test bad first so that the error names the real cause.
                o->bad = true;
                o->array = o->v.Kind() == VALUE_ARRAY;
            }
            break;
        default: break;
    }
    return sp + VM_EntrySize(type);
}

// Goes by raw, not type: a variable holding a string is freed through v, and its alias s is left
// alone. Numbers and bools own nothing.
void Release(Operand* o) {
    if (o->raw == VMT_VAR)
        CValue::Free(&o->v);
    else if (o->raw == VMT_STRING)
        MEM_FREE(o->s);
}

// Two operands may only share a text when the code pushed one pointer twice;
// it is freed once.
void ReleaseBoth(Operand* left, Operand* right) {
    if (left->raw == VMT_STRING && right->raw == VMT_STRING && left->s == right->s) right->s = nullptr;
    Release(left);
    Release(right);
}

// The error of a variable operand that cannot take part, the right one first;
// mul words every kind alike.
const char* VariableError(const Operand& left, const Operand& right, bool mulWording) {
    // With an array on the left and some other unusable kind on the right, the right one decides
    // and the text is "Malformed variable".
    const Operand* bad = right.bad ? &right : left.bad ? &left : nullptr;
    if (!bad) return nullptr;
    if (mulWording) return "Variable is malformed";
    return bad->array ? "illegal array use" : "Malformed variable";
}

// Floats and bools are left out, so VM_DoBinary ends in its execution error for them, except for a
// pair of bools under a bitwise operator.
bool IsNumber(uint8_t t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; }

// A 64-bit integer beyond 2^53 may be rounded here; paths that need exact integers use AsLong
// instead.
double AsReal(const Operand& o) {
    switch (o.type) {
        case VMT_DOUBLE: return o.d;
        case VMT_FLOAT: return o.f;
        case VMT_INT: return o.i;
        case VMT_LONG: return static_cast<double>(o.l);
        case VMT_BOOL: return o.b ? 1.0 : 0.0;
        default: return 0.0;
    }
}

// A float has no case and would give 0. Callers keep floats away with IsNumber or IsComparable, or
// convert them through AsReal.
int64_t AsLong(const Operand& o) {
    switch (o.type) {
        case VMT_DOUBLE: return Convert_RealToInt64(o.d);
        case VMT_INT: return o.i;
        case VMT_LONG: return o.l;
        case VMT_BOOL: return o.b ? 1 : 0;
        default: return 0;
    }
}

int32_t AsInt(const Operand& o) {
    switch (o.type) {
        case VMT_DOUBLE: return Convert_RealToInt32(o.d);
        case VMT_INT: return o.i;
        case VMT_LONG: return static_cast<int32_t>(static_cast<uint32_t>(o.l));
        case VMT_BOOL: return o.b ? 1 : 0;
        default: return 0;
    }
}

// ---- results --------------------------------------------------------------------

uint8_t* PushVarReal(uint8_t* sp, double x) {
    CValue v{};
    v.kind = VALUE_REAL;
    v.real = x;
    return VM_PushV(sp, v);
}

// asVar is set when either operand came from a variable, and the result is then a variable too.
// Variables carry numbers as reals, so an integer result 7 is stored as 7.0.
uint8_t* PushReal(uint8_t* sp, bool asVar, double x) { return asVar ? PushVarReal(sp, x) : VM_PushD(sp, x); }
uint8_t* PushInt(uint8_t* sp, bool asVar, int32_t x) { return asVar ? PushVarReal(sp, x) : VM_PushI(sp, x); }
// As a variable the result keeps only a double's precision: 9007199254740993 becomes
// 9007199254740992.
uint8_t* PushLong(uint8_t* sp, bool asVar, int64_t x) {
    return asVar ? PushVarReal(sp, static_cast<double>(x)) : VM_PushL(sp, x);
}

// Takes over the block without copying it, so the caller must not free or use owned afterwards.
uint8_t* PushText(uint8_t* sp, bool asVar, char* owned) {
    if (!asVar) return VM_PushS(sp, owned);
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = owned;
    return VM_PushV(sp, v);
}

// The zero result of a failed operation, in the entry size its type takes:
// a zero slot reads as 0, 0.0, false or a missing text alike.
uint8_t* PushZero(uint8_t* sp, uint8_t type) {
    // The size is compared rather than the type, so types that share a slot size share one branch.
    // A type of any other size gets no entry and sp stays as it was.
    const int size = VM_EntrySize(type);
    if (size == VM_VAR_BYTES) return PushVarReal(sp, 0.0);
    if (size == VM_SLOT) return VM_PushL(sp, 0);
    return sp;
}

// Releases both operands, leaves the zero result and reports the error, in
// that order: the stack is already balanced if VM_Error returns (or unwinds).
uint8_t* Fail(VMContext* ctx, Operand* left, Operand* right, uint8_t* sp, const char* text) {
    ReleaseBoth(left, right);
    // Release frees only what an operand owns and leaves raw and type unchanged, so both can still
    // be read here and for the hint below.
    const bool asVar = left->raw == VMT_VAR || right->raw == VMT_VAR;
    sp = asVar ? PushVarReal(sp, 0.0) : VM_PushL(sp, 0);
    // The hint receives the types after variables were read by their kind, so a variable holding a
    // real is noted as VMT_DOUBLE. It must be noted before VM_Error, which may not return.
    Code_ErrorHint_NoteOperands(left->type, right->type, text);
    VM_Error(ctx, "%s", text);
    return sp;
}

// ---- texts ----------------------------------------------------------------------

char* NewText(const char* text, size_t length) {
    // A length of 0 still allocates one byte for the terminator, so an empty result is a real
    // block that can be owned and freed like any other text.
    auto* block = static_cast<char*>(MEM_ALLOC(length + 1, false));
    memcpy(block, text, length);
    block[length] = '\0';
    return block;
}

size_t TextLength(const char* text) { return text ? strlen(text) : 0; }

locale_t CLocale() {
    // A handle made once and never changed: not run state.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Reads the longest numeric prefix, as strtod does: "12abc" gives 12 and "abc" gives 0. The fixed
// locale matters because under one with a decimal comma "1.5" would stop at 1.
double ParseReal(const char* text) {
    if (!text) return 0.0;
    const locale_t c = CLocale();
    return c ? strtod_l(text, nullptr, c) : strtod(text, nullptr);
}

// Leading white space, a sign and decimal digits, as atoi reads them, but
// saturating at the 32-bit limits instead of leaving overflow undefined.
int32_t ParseInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The negative limit is one larger, since -2147483648 is a valid 32-bit value. Holding the
    // magnitude in 64 bits lets 2147483648 exist before the sign is applied.
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Stopping here keeps value below the limit before each multiplication, so the 64-bit sum
        // cannot overflow however many digits follow. For "-2147483649" the last digit gives
        // 2147483649, which is cut to 2147483648 and returned as -2147483648.
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

template <typename Writer>
char* FormatText(Writer write) {
    // Ample for both writers: the longest 64-bit integer takes 20 characters, and a real with six
    // significant digits takes 13, as in "-1.23457e-308".
    char buffer[64];
    const std::to_chars_result r = write(buffer, buffer + sizeof buffer);
    // to_chars writes no terminator, so the length comes from r.ptr and NewText adds the zero
    // byte. If writing failed, the result is an empty text.
    return NewText(buffer, r.ec == std::errc{} ? static_cast<size_t>(r.ptr - buffer) : 0);
}

// "%g": six significant digits, the shorter of the fixed and exponent forms.
char* RealText(double x) {
    return FormatText([x](char* first, char* last) {
        return std::to_chars(first, last, x, std::chars_format::general, 6);
    });
}

char* LongText(int64_t x) {
    return FormatText([x](char* first, char* last) { return std::to_chars(first, last, x); });
}

// Builds a new block and leaves both inputs to their owners. Missing texts count as empty, and the
// length tests below keep memcpy from being given a null pointer.
char* Concatenate(const char* left, const char* right) {
    const size_t a = TextLength(left), b = TextLength(right);
    auto* block = static_cast<char*>(MEM_ALLOC(a + b + 1, false));
    if (a) memcpy(block, left, a);
    if (b) memcpy(block + a, right, b);
    block[a + b] = '\0';
    return block;
}

char* Repeat(const char* text, int32_t count) {
    const size_t length = TextLength(text);
    // Returns an empty block rather than null, because VM_DoBinary takes a null from StringResult
    // to mean that the pair is no text operation.
    if (count <= 0 || length == 0) return NewText("", 0);
    const size_t total = length * static_cast<size_t>(count);
    auto* block = static_cast<char*>(MEM_ALLOC(total + 1, false));
    memcpy(block, text, length);
    // Doubling copies keep a long repeat to a few memcpy calls.
    for (size_t done = length; done < total;) {
        // The chunk is never longer than what is already written, so source and target do not
        // overlap, as memcpy requires. "ab" repeated 5 times grows from 2 to 4 to 8 bytes, and a
        // last chunk of 2 makes 10.
        const size_t chunk = done < total - done ? done : total - done;
        memcpy(block + done, block, chunk);
        done += chunk;
    }
    block[total] = '\0';
    return block;
}

// ---- binary operations ----------------------------------------------------------

struct OpTexts {
    const char* execution;
    const char* onString;
    // Null for operators that do not divide. VM_DoBinary uses this as its test for whether the
    // divisor needs checking, so a new dividing operator must set it.
    const char* divideByZero;
};

// Also serves as the check that op is known: a null result makes VM_DoBinary fail early, so the
// default branches of RealOp, LongOp and IntOp are not reached from it. A new operator needs an
// entry here as well as in those switches.
const OpTexts* TextsOf(uint8_t op) {
    static const OpTexts kMul = {"DoMul :: Execution Error", "DoMul :: Execution Error", nullptr};
    static const OpTexts kDiv = {"DoDiv :: Execution Error", "DoDiv :: Execution Engine - Cannot operate on string type",
                                 "DoDiv :: Divide by zero"};
    static const OpTexts kRem = {"DoRem :: Execution Error", "DoRem :: Execution Engine - Cannot operate on string type",
                                 "DoRem :: Divide by zero"};
    static const OpTexts kMod = {"DoMod :: Execution Error", "DoMod :: Execution Engine - Cannot operate on string type",
                                 "DoMod :: Divide by zero"};
    static const OpTexts kAdd = {"DoAdd :: Execution Error", "DoAdd :: Execution Error", nullptr};
    static const OpTexts kSub = {"DoSub:: Execution Error", "DoSub :: Execution Engine - Cannot operate on string type",
                                 nullptr};
    static const OpTexts kAnd = {"DoAnd :: Execution Error", "DoAnd :: Execution Engine - Cannot operate on string type",
                                 nullptr};
    static const OpTexts kOr = {"DoOr :: Execution Error", "DoOr :: Execution Engine - Cannot operate on string type",
                                nullptr};
    static const OpTexts kXor = {"DoXor :: Execution Error", "DoXor :: Execution Engine - Cannot operate on string type",
                                 nullptr};
    static const OpTexts kShl = {"DoShl :: Execution Error", "DoShl :: Execution Engine - Cannot operate on string type",
                                 nullptr};
    static const OpTexts kShr = {"DoShr :: Execution Error", "DoShr :: Execution Engine - Cannot operate on string type",
                                 nullptr};
    switch (op) {
        case OP_MUL: return &kMul;
        case OP_DIV: return &kDiv;
        case OP_REM: return &kRem;
        case OP_MOD: return &kMod;
        case OP_ADD: return &kAdd;
        case OP_SUB: return &kSub;
        case OP_AND: return &kAnd;
        case OP_OR: return &kOr;
        case OP_XOR: return &kXor;
        case OP_SHL: return &kShl;
        case OP_SHR: return &kShr;
        default: return nullptr;
    }
}

// The arithmetic width of a pair of numbers.
uint8_t Widest(const Operand& left, const Operand& right) {
    // Expects operands that passed IsNumber, since whatever is neither real nor 64-bit is taken to
    // be a 32-bit integer.
    if (left.type == VMT_DOUBLE || right.type == VMT_DOUBLE) return VMT_DOUBLE;
    if (left.type == VMT_LONG || right.type == VMT_LONG) return VMT_LONG;
    return VMT_INT;
}

// The text operations: concatenation and repetition. Null when the pair is
// not one of them.
char* StringResult(uint8_t op, const Operand& left, const Operand& right) {
    if (op == OP_ADD && left.type == VMT_STRING && right.type == VMT_STRING) return Concatenate(left.s, right.s);
    // The count must be on the left: 3 * "ab" gives "ababab", while "ab" * 3 is not matched and
    // ends as an error. A 64-bit count is not matched either.
    if (op == OP_MUL && right.type == VMT_STRING && (left.type == VMT_DOUBLE || left.type == VMT_INT))
        return Repeat(right.s, AsInt(left));
    return nullptr;
}

bool DivisorIsZero(const Operand& r) {
    return r.type == VMT_DOUBLE ? VM_RealDivisorIsZero(r.d) : AsLong(r) == 0;
}

// Computes any pair in which at least one side is a real. The bitwise operators and shifts work on
// 64-bit integers taken from the operands, and the result goes back to a real: 6.0 and 3 under
// OP_AND give 2.0.
uint8_t* RealOp(uint8_t op, Operand* left, Operand* right, uint8_t* sp, bool asVar) {
    const double a = AsReal(*left), b = AsReal(*right);
    double x = 0;
    switch (op) {
        case OP_ADD: x = a + b; break;
        case OP_SUB: x = a - b; break;
        case OP_MUL: x = a * b; break;
        case OP_DIV: x = a / b; break;
        case OP_MOD: x = VM_RealMod(a, b); break;
        case OP_REM:
            // The quotient of the truncated operands, 64-bit when a 64-bit integer takes part.
            if (left->type == VMT_LONG || right->type == VMT_LONG)
                x = static_cast<double>(VM_DivL(AsLong(*left), AsLong(*right)));
            else
                x = VM_DivI(AsInt(*left), AsInt(*right));
            break;
        case OP_AND: x = static_cast<double>(AsLong(*left) & AsLong(*right)); break;
        case OP_OR: x = static_cast<double>(AsLong(*left) | AsLong(*right)); break;
        case OP_XOR: x = static_cast<double>(AsLong(*left) ^ AsLong(*right)); break;
        case OP_SHL: x = static_cast<double>(VM_ShlL(AsLong(*left), AsLong(*right))); break;
        case OP_SHR: x = static_cast<double>(VM_ShrL(AsLong(*left), AsLong(*right))); break;
        default: break;
    }
    return PushReal(sp, asVar, x);
}

// Relies on VM_DoBinary having rejected a zero divisor before the call.
int64_t LongOp(uint8_t op, int64_t a, int64_t b) {
    switch (op) {
        case OP_ADD: return VM_AddL(a, b);
        case OP_SUB: return VM_SubL(a, b);
        case OP_MUL: return VM_MulL(a, b);
        case OP_DIV:
        // OP_REM yields the quotient, not the remainder: for integers 7 and 2 it gives 3, just as
        // OP_DIV does. The remainder belongs to OP_MOD.
        case OP_REM: return VM_DivL(a, b);
        case OP_MOD: return VM_RemL(a, b);
        case OP_AND: return a & b;
        case OP_OR: return a | b;
        case OP_XOR: return a ^ b;
        case OP_SHL: return VM_ShlL(a, b);
        case OP_SHR: return VM_ShrL(a, b);
        default: return 0;
    }
}

int32_t IntOp(uint8_t op, int32_t a, int32_t b) {
    switch (op) {
        case OP_ADD: return VM_AddI(a, b);
        case OP_SUB: return VM_SubI(a, b);
        case OP_MUL: return VM_MulI(a, b);
        case OP_DIV:
        case OP_REM: return VM_DivI(a, b);
        case OP_MOD: return VM_RemI(a, b);
        case OP_AND: return a & b;
        case OP_OR: return a | b;
        case OP_XOR: return a ^ b;
        case OP_SHL: return VM_ShlI(a, b);
        case OP_SHR: return VM_ShrI(a, b);
        default: return 0;
    }
}

uint8_t* LogicalOp(uint8_t op, bool a, bool b, uint8_t* sp) {
    // Whatever is neither OP_AND nor OP_OR is treated as exclusive or, which holds because the
    // caller admits only operators that pass IsBitwise.
    const bool x = op == OP_AND ? (a && b) : op == OP_OR ? (a || b) : (a != b);
    return VM_PushB(sp, x);
}

bool IsShift(uint8_t op) { return op == OP_SHL || op == OP_SHR; }
bool IsBitwise(uint8_t op) { return op == OP_AND || op == OP_OR || op == OP_XOR; }

}  // namespace

// t1 is the type of the top entry, which is the right operand, and t2 that of the left one beneath
// it: for 10 - 4 the 4 is on top. The checks run in a fixed order, from unusable variables through
// texts, bool pairs and number types to the zero divisor, and the first that applies decides the
// outcome.
uint8_t* VM_DoBinary(VMContext* ctx, uint8_t op, uint8_t t1, uint8_t t2, uint8_t* sp) {
    Operand right, left;
    sp = PopOperand(t1, sp, &right);
    sp = PopOperand(t2, sp, &left);
    const OpTexts* texts = TextsOf(op);
    if (!texts) return Fail(ctx, &left, &right, sp, "Execution Error");
    const bool asVar = left.raw == VMT_VAR || right.raw == VMT_VAR;

    if (const char* error = VariableError(left, right, op == OP_MUL)) return Fail(ctx, &left, &right, sp, error);
    // The new text is built before the operands are released, because it is copied from their
    // texts.
    if (char* text = StringResult(op, left, right)) {
        ReleaseBoth(&left, &right);
        return PushText(sp, asVar, text);
    }
    // Reached by pairs such as a text plus a number, or one text minus another. Fail also frees
    // the texts.
    if (left.type == VMT_STRING || right.type == VMT_STRING) return Fail(ctx, &left, &right, sp, texts->onString);
    // Bool pairs stay bool instead of becoming integers. Nothing needs releasing, as only plain
    // bool entries have this type.
    if (IsBitwise(op) && left.type == VMT_BOOL && right.type == VMT_BOOL)
        return LogicalOp(op, left.b, right.b, sp);
    // From here on both operands are numbers, so neither owns a text and the returns below need no
    // release.
    if (!IsNumber(left.type) || !IsNumber(right.type)) return Fail(ctx, &left, &right, sp, texts->execution);

    const uint8_t width = Widest(left, right);
    if (texts->divideByZero) {
        // rem divides the truncated operands, so its divisor counts once truncated.
        const bool zero = op == OP_REM ? AsLong(right) == 0 : DivisorIsZero(right);
        if (zero) return Fail(ctx, &left, &right, sp, texts->divideByZero);
    }
    // A 32-bit value shifted by a 32-bit count or a real one stays a 32-bit shift.
    if (IsShift(op) && left.type == VMT_INT && right.type != VMT_LONG) {
        const int32_t count = right.type == VMT_DOUBLE ? VM_ShiftCountI(right.d) : right.i;
        const int32_t x = IntOp(op, left.i, count);
        // Only the shift is kept at 32 bits; the result type still follows the wider operand, so a
        // real count gives a real.
        return right.type == VMT_DOUBLE ? PushReal(sp, asVar, x) : PushInt(sp, asVar, x);
    }
    if (width == VMT_DOUBLE) return RealOp(op, &left, &right, sp, asVar);
    if (width == VMT_LONG) return PushLong(sp, asVar, LongOp(op, AsLong(left), AsLong(right)));
    // Both types are VMT_INT at this point, so the union's i can be read directly.
    return PushInt(sp, asVar, IntOp(op, left.i, right.i));
}

// ---- unary operations -----------------------------------------------------------

namespace {

// neg and not of a real; not works on the 64-bit truncation.
double UnaryReal(uint8_t op, double x) {
    // For example, not of 5.7 is ~5, which is stored as -6.0.
    return op == OP_NEG ? -x : static_cast<double>(~Convert_RealToInt64(x));
}

}  // namespace

// Works in place: the result has the type and size of the operand, so sp is returned unmoved even
// after an error. An operator other than neg or not leaves the entry untouched.
uint8_t* VM_DoUnary(VMContext* ctx, uint8_t op, uint8_t t1, uint8_t* sp) {
    if (op != OP_NEG && op != OP_NOT) return sp;
    const bool neg = op == OP_NEG;
    const char* onString = neg ? "DoNeg :: Execution Engine - Cannot operate on string type"
                               : "DoNot :: Execution Engine - Cannot operate on string type";
    switch (t1) {
        case VMT_DOUBLE: VM_Store(sp, UnaryReal(op, VM_GetD(sp))); break;
        case VMT_FLOAT: {
            const float f = VM_GetF(sp);
            // A float uses the 32-bit conversion for not, where a double uses the 64-bit one.
            VM_Store(sp, neg ? -f : static_cast<float>(~Convert_RealToInt32(f)));
            break;
        }
        case VMT_INT: VM_Store(sp, neg ? VM_NegI(VM_GetI(sp)) : ~VM_GetI(sp)); break;
        case VMT_LONG: VM_Store(sp, neg ? VM_NegL(VM_GetL(sp)) : ~VM_GetL(sp)); break;
        case VMT_BOOL:
            // Works on the entry's 32-bit word: neg turns a stored 1 into 4294967295 and leaves 0
            // as it is, while not writes a plain 0 or 1.
            if (neg)
                VM_Store<uint32_t>(sp, 0u - VM_Load<uint32_t>(sp));
            else
                VM_Store<uint32_t>(sp, VM_GetB(sp) ? 0u : 1u);
            break;
        case VMT_STRING:
            MEM_FREE(VM_GetS(sp));
            // Clearing the slot before reporting means the entry no longer points at freed memory,
            // even if VM_Error does not return.
            VM_Store<char*>(sp, nullptr);
            VM_Error(ctx, "%s", onString);
            break;
        case VMT_VAR: {
            // This is a copy of the entry, so a changed real has to be written back with VM_Store.
            CValue v = VM_GetV(sp);
            if (v.Kind() == VALUE_REAL) {
                v.real = UnaryReal(op, v.real);
                VM_Store(sp, v);
                break;
            }
            const char* text = v.Kind() == VALUE_STRING ? onString
                               : v.Kind() == VALUE_ARRAY ? "illegal array use"
                                                         : "Malformed variable";
            CValue::Free(&v);
            // Replaces the freed value before the error is raised, so later code cannot release it
            // a second time.
            VM_Store(sp, CValue{});
            VM_Error(ctx, "%s", text);
            break;
        }
        default: break;  // types without an entry are left alone
    }
    return sp;
}

// ---- comparisons ----------------------------------------------------------------

namespace {

// Unlike IsNumber this admits bools, which compare as 1 and 0 against numbers. Floats and mixes of
// text and number fall through to the comparison error.
bool IsComparable(uint8_t t) {
    return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG || t == VMT_BOOL;
}

// left - right as a real; integer pairs subtract exactly, with no wrap.
double Difference(const Operand& left, const Operand& right) {
    if (left.type == VMT_DOUBLE || right.type == VMT_DOUBLE) return AsReal(left) - AsReal(right);
    // 128 bits hold the difference of any two 64-bit values. 9007199254740993 and 9007199254740992
    // differ by 1 here but would be equal as doubles. The final conversion may round a large
    // difference but keeps its sign, and only equal values give 0.
    const __int128 g = static_cast<__int128>(AsLong(left)) - AsLong(right);
    return static_cast<double>(g);
}

// A missing text is the empty text; bytes compare as unsigned values.
int CompareTexts(const char* a, const char* b) {
    const int h = strcmp(a ? a : "", b ? b : "");
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return (h > 0) - (h < 0);
}

bool TestOrder(uint8_t op, int h) {
    switch (op) {
        case OP_SLT: return h < 0;
        case OP_SLE: return h <= 0;
        case OP_SEQ: return h == 0;
        case OP_SNE: return h != 0;
        case OP_SGE: return h >= 0;
        case OP_SGT: return h > 0;
        default: return false;
    }
}

}  // namespace

// Takes its operands in the same order as VM_DoBinary. It leaves a bool entry in every case, also
// for variables, and that entry is false after an error.
uint8_t* VM_DoCompare(VMContext* ctx, uint8_t op, uint8_t t1, uint8_t t2, uint8_t* sp) {
    Operand right, left;
    sp = PopOperand(t1, sp, &right);
    sp = PopOperand(t2, sp, &left);
    const char* error = VariableError(left, right, false);
    bool result = false;
    // Left empty on purpose: the error is already chosen, and this branch keeps the type tests
    // below from replacing its text.
    if (error) {
    } else if (left.type == VMT_STRING && right.type == VMT_STRING) {
        result = TestOrder(op, CompareTexts(left.s, right.s));
    } else if (IsComparable(left.type) && IsComparable(right.type)) {
        result = VM_CompareDiff(op, Difference(left, right));
    } else {
        error = "DoSet :: Invalid comparison type";
    }
    // Must follow the comparison, which still reads the operands' texts. Release and push both
    // come before VM_Error, so the stack is balanced if that does not return.
    ReleaseBoth(&left, &right);
    sp = VM_PushB(sp, result);
    if (error) VM_Error(ctx, "%s", error);
    return sp;
}

// ---- conversions ----------------------------------------------------------------

namespace {

// Every value of one source kind converted to one destination type.
uint8_t* PushConverted(uint8_t to, double real, int64_t integer, char* (*text)(const Operand&),
                       const Operand& src, bool truth, uint8_t* sp) {
    // The caller supplies each numeric form ready made, but the text comes from a callback, so a
    // block is allocated only when the destination is a string.
    switch (to) {
        case VMT_DOUBLE: return VM_PushD(sp, real);
        case VMT_FLOAT: return VM_PushF(sp, Convert_RealToFloat(real));
        // Keeps the low 32 bits: a 64-bit source of 4294967301 becomes 5. For a real source
        // VM_DoConv has already converted to 32 bits, so nothing is cut here.
        case VMT_INT: return VM_PushI(sp, static_cast<int32_t>(static_cast<uint32_t>(integer)));
        case VMT_LONG: return VM_PushL(sp, integer);
        case VMT_BOOL: return VM_PushB(sp, truth);
        case VMT_VAR: return PushVarReal(sp, real);
        case VMT_STRING: return VM_PushS(sp, text(src));
        default: return sp;
    }
}

// Widening a float to double is exact, and six digits hide its extra binary digits: 0.1f prints as
// "0.1".
char* TextOfReal(const Operand& o) { return RealText(o.type == VMT_FLOAT ? o.f : o.d); }
char* TextOfInteger(const Operand& o) { return LongText(o.type == VMT_INT ? o.i : o.l); }
char* TextOfBool(const Operand& o) { return o.b ? NewText("true", 4) : NewText("false", 5); }

uint8_t* ConvertString(uint8_t to, Operand* src, uint8_t* sp) {
    char* s = src->s;
    if (to == VMT_VAR || to == VMT_STRING) {  // the text is handed over
        // Drops the operand's pointer so that the new entry is the sole owner. VMT_STRING as
        // destination occurs only for a text from a variable, since VM_DoConv rejects equal types.
        src->s = nullptr;
        return to == VMT_STRING ? VM_PushS(sp, s) : PushText(sp, true, s);
    }
    switch (to) {
        case VMT_DOUBLE: sp = VM_PushD(sp, ParseReal(s)); break;
        case VMT_FLOAT: sp = VM_PushF(sp, Convert_RealToFloat(ParseReal(s))); break;
        case VMT_INT: sp = VM_PushI(sp, ParseInt(s)); break;
        case VMT_LONG: sp = VM_PushL(sp, ParseInt(s)); break;
        // Only the exact text "true" gives true; "TRUE", "1" and a missing text give false.
        case VMT_BOOL: sp = VM_PushB(sp, s && strcmp(s, "true") == 0); break;
        default: break;
    }
    // Comes after the parsing, which reads the text. It frees the text only because VM_DoConv has
    // set raw to VMT_STRING.
    Release(src);
    return sp;
}

}  // namespace

// Converts the top entry from type t1 to type t2. The source is popped before the types are
// checked, so even a rejected conversion consumes it and leaves a zero sized for t2.
uint8_t* VM_DoConv(VMContext* ctx, uint8_t t1, uint8_t t2, uint8_t* sp) {
    Operand src;
    sp = PopOperand(t1, sp, &src);
    const char* error = nullptr;
    // The range test depends on the numeric order of the type codes: any code above VMT_STRING is
    // refused as source or destination.
    if (t1 == t2 || t1 > VMT_STRING || t2 > VMT_STRING)
        error = "DoConv :: Execution Error";
    else if (src.bad)
        error = "Malformed variable";
    if (error) {
        Release(&src);
        sp = PushZero(sp, t2);
        VM_Error(ctx, "%s", error);
        return sp;
    }
    switch (src.type) {
        case VMT_STRING:
            // The text was reachable through both v and s. Emptying v and setting raw to
            // VMT_STRING leaves one owner, so a variable's text and a plain string entry take the
            // same path.
            if (src.raw == VMT_VAR) src.v = CValue{};  // the text now belongs to src.s
            src.raw = VMT_STRING;
            return ConvertString(t2, &src, sp);
        case VMT_DOUBLE:
        case VMT_FLOAT: {
            const double x = AsReal(src);
            // Real to int goes straight through the 32-bit conversion; taking the 64-bit result
            // instead would let PushConverted cut it to its low 32 bits.
            const int64_t integer = t2 == VMT_INT ? Convert_RealToInt32(x) : Convert_RealToInt64(x);
            return PushConverted(t2, x, integer, TextOfReal, src, VM_RealTruth(x), sp);
        }
        case VMT_INT:
        case VMT_LONG: {
            const int64_t x = AsLong(src);
            // One rounding straight to float: through a double it could round twice.
            if (t2 == VMT_FLOAT) return VM_PushF(sp, static_cast<float>(x));
            return PushConverted(t2, static_cast<double>(x), x, TextOfInteger, src, x != 0, sp);
        }
        case VMT_BOOL:
            return PushConverted(t2, src.b ? 1.0 : 0.0, src.b ? 1 : 0, TextOfBool, src, src.b, sp);
        default: return sp;
    }
}
