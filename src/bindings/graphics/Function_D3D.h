// The "3D.." group of built-ins (d3d_ functions, draw_enable_alphablend and
// draw_texture_flush), and the shader, vertex-format and vertex-buffer
// built-ins of the "Shaders.." and "Buffers.." groups. A built-in's id is
// its place in the function table, so each table keeps its fixed order.
#pragma once

#include "script/Code_Function.h"

#include <cstdint>

extern const BuiltinEntry Function_D3D_Entries[];
extern const int32_t Function_D3D_EntryCount;
void Function_D3D_Register();

// shader_ built-ins, texture_set_stage and the texel sizes.
extern const BuiltinEntry Function_Shader_Entries[];
extern const int32_t Function_Shader_EntryCount;
void Function_Shader_Register();

// vertex_format_ built-ins.
extern const BuiltinEntry Function_VertexFormat_Entries[];
extern const int32_t Function_VertexFormat_EntryCount;
void Function_VertexFormat_Register();

// vertex_ buffer built-ins.
extern const BuiltinEntry Function_Vertex_Entries[];
extern const int32_t Function_Vertex_EntryCount;
void Function_Vertex_Register();
