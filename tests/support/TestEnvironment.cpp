// The environment every test program runs in, set before main: sound goes to
// OpenAL Soft's null device (sound tests use its loopback device or a wave
// file of their own), and Mesa keeps no on-disk shader cache (its writer
// thread can still be busy when a test ends and trip the leak checker's
// thread walk; tests also should not depend on what an earlier run left in
// it). A variable already set is kept, so a test may ask for another.
#include <cstdlib>

namespace {

__attribute__((constructor)) void SetTestEnvironment() {
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

}  // namespace
