// A native library for the external-call tests: functions of 0 to 16 real
// arguments whose result weighs each argument by its place (so a swapped or
// lost argument shows), mixed real and text arguments, text results, and
// init and final functions that append to the file named by $QM_TEST_NATIVE_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

double Weighed(const double* a, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += a[i] * (i + 1);
    return sum;
}

void Log(const char* text) {
    const char* path = getenv("QM_TEST_NATIVE_LOG");
    if (!path) return;
    if (FILE* f = fopen(path, "a")) {
        fputs(text, f);
        fputc('\n', f);
        fclose(f);
    }
}

char g_text[256];

}  // namespace

#define D double
QM_EXPORT D weigh0() { return 42; }
QM_EXPORT D weigh1(D a) { const D v[] = {a}; return Weighed(v, 1); }
QM_EXPORT D weigh2(D a, D b) { const D v[] = {a, b}; return Weighed(v, 2); }
QM_EXPORT D weigh3(D a, D b, D c) { const D v[] = {a, b, c}; return Weighed(v, 3); }
QM_EXPORT D weigh4(D a, D b, D c, D d) { const D v[] = {a, b, c, d}; return Weighed(v, 4); }
QM_EXPORT D weigh5(D a, D b, D c, D d, D e) { const D v[] = {a, b, c, d, e}; return Weighed(v, 5); }
QM_EXPORT D weigh6(D a, D b, D c, D d, D e, D f) { const D v[] = {a, b, c, d, e, f}; return Weighed(v, 6); }
QM_EXPORT D weigh7(D a, D b, D c, D d, D e, D f, D g) {
    const D v[] = {a, b, c, d, e, f, g};
    return Weighed(v, 7);
}
QM_EXPORT D weigh8(D a, D b, D c, D d, D e, D f, D g, D h) {
    const D v[] = {a, b, c, d, e, f, g, h};
    return Weighed(v, 8);
}
QM_EXPORT D weigh9(D a, D b, D c, D d, D e, D f, D g, D h, D i) {
    const D v[] = {a, b, c, d, e, f, g, h, i};
    return Weighed(v, 9);
}
QM_EXPORT D weigh10(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j};
    return Weighed(v, 10);
}
QM_EXPORT D weigh11(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j, D k) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j, k};
    return Weighed(v, 11);
}
QM_EXPORT D weigh12(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j, D k, D l) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j, k, l};
    return Weighed(v, 12);
}
QM_EXPORT D weigh13(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j, D k, D l, D m) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j, k, l, m};
    return Weighed(v, 13);
}
QM_EXPORT D weigh14(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j, D k, D l, D m, D n) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n};
    return Weighed(v, 14);
}
QM_EXPORT D weigh15(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j, D k, D l, D m, D n, D o) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o};
    return Weighed(v, 15);
}
QM_EXPORT D weigh16(D a, D b, D c, D d, D e, D f, D g, D h, D i, D j, D k, D l, D m, D n, D o, D p) {
    const D v[] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p};
    return Weighed(v, 16);
}

// Texts and reals mixed in one call; the result is a text of the library's.
QM_EXPORT const char* mix4(const char* a, D b, const char* c, D d) {
    snprintf(g_text, sizeof g_text, "%s|%g|%s|%g", a, b, c, d);
    return g_text;
}
QM_EXPORT D text_length(D scale, const char* text) { return scale * static_cast<D>(strlen(text)); }
QM_EXPORT const char* no_text() { return nullptr; }
// The library overwrites its text at the next call: the engine must have
// copied the first result already.
QM_EXPORT const char* counter_text() {
    static int n = 0;
    snprintf(g_text, sizeof g_text, "call %d", ++n);
    return g_text;
}

QM_EXPORT D ext_init() {
    Log("init");
    return 0;
}
QM_EXPORT D ext_final() {
    Log("final");
    return 0;
}
#undef D
