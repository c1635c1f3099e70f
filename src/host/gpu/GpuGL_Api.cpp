// Loads the OpenGL entry points through SDL, which asks the driver of the
// current context (the addresses may differ between contexts on some
// drivers, so this runs after every context creation).
#include "host/gpu/GpuGL_Api.h"

#include "host/gpu/GpuGL_Count.h"

#include <SDL.h>

GpuGLApi gGL;

namespace {

// The driver's own table, kept while a test's stands in gGL.
GpuGLApi g_driver;

}  // namespace

bool GpuGLApi_Load(const char** missing) {
    GpuGLApi api;
#define QM_GL_LOAD(type, name) \
    api.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
    if (api.name == nullptr) { \
        if (missing) *missing = "gl" #name; \
        return false; \
    }
    QM_GL_FUNCTIONS(QM_GL_LOAD)
#undef QM_GL_LOAD
    GpuGLCount_Wrap(&api);
    gGL = g_driver = api;
    return true;
}

void GpuGLApi_Uninstall() { gGL = g_driver; }
