// What scripts made on the 3D side goes before the device it lives on.
#include "graphics/GR_3D.h"

#include "graphics/GR_Light.h"
#include "graphics/GR_Model.h"
#include "graphics/Shader.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"

void GR_3D_ReleaseDeviceBuffers() {
    VertexBuilder_FreeDeviceBuffers();
    GR_Model_ReleaseBuffers();
}

void GR_3D_FreeResources() {
    GR_Model_FreeAll();
    VertexBuilder_FreeAll();
    VertexFormat_FreeAll();
    Shader_FreeAll();
    GR_Light_Reset();
    GR_3D_StackClear();
}
