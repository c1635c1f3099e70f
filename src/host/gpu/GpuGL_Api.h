// The OpenGL entry points the GPU backend uses, loaded through SDL once a
// context is current. Only the system's core-profile declarations are used,
// so no loader library is needed; every call goes through this one table.
#pragma once

#include <GL/glcorearb.h>

#define QM_GL_FUNCTIONS(X) \
    X(PFNGLGETSTRINGPROC, GetString) \
    X(PFNGLGETERRORPROC, GetError) \
    X(PFNGLGETINTEGERVPROC, GetIntegerv) \
    X(PFNGLENABLEPROC, Enable) \
    X(PFNGLDISABLEPROC, Disable) \
    X(PFNGLVIEWPORTPROC, Viewport) \
    X(PFNGLDEPTHRANGEFPROC, DepthRangef) \
    X(PFNGLSCISSORPROC, Scissor) \
    X(PFNGLCLEARCOLORPROC, ClearColor) \
    X(PFNGLCLEARDEPTHPROC, ClearDepth) \
    X(PFNGLCLEARSTENCILPROC, ClearStencil) \
    X(PFNGLCLEARPROC, Clear) \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv) \
    X(PFNGLFLUSHPROC, Flush) \
    X(PFNGLCOLORMASKPROC, ColorMask) \
    X(PFNGLCOLORMASKIPROC, ColorMaski) \
    X(PFNGLDEPTHMASKPROC, DepthMask) \
    X(PFNGLDEPTHFUNCPROC, DepthFunc) \
    X(PFNGLSTENCILMASKPROC, StencilMask) \
    X(PFNGLSTENCILFUNCPROC, StencilFunc) \
    X(PFNGLSTENCILOPPROC, StencilOp) \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate) \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate) \
    X(PFNGLBLENDCOLORPROC, BlendColor) \
    X(PFNGLCULLFACEPROC, CullFace) \
    X(PFNGLFRONTFACEPROC, FrontFace) \
    X(PFNGLPOLYGONMODEPROC, PolygonMode) \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex) \
    X(PFNGLPIXELSTOREIPROC, PixelStorei) \
    X(PFNGLCLIPCONTROLPROC, ClipControl) \
    X(PFNGLFINISHPROC, Finish) \
    X(PFNGLCREATETEXTURESPROC, CreateTextures) \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures) \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D) \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D) \
    X(PFNGLBINDTEXTUREPROC, BindTexture) \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D) \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D) \
    X(PFNGLGETTEXTURESUBIMAGEPROC, GetTextureSubImage) \
    X(PFNGLCLEARTEXIMAGEPROC, ClearTexImage) \
    X(PFNGLCLEARTEXSUBIMAGEPROC, ClearTexSubImage) \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri) \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit) \
    X(PFNGLCOPYIMAGESUBDATAPROC, CopyImageSubData) \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers) \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers) \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri) \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv) \
    X(PFNGLBINDSAMPLERPROC, BindSampler) \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers) \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture) \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer) \
    X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, NamedFramebufferDrawBuffers) \
    X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, NamedFramebufferReadBuffer) \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus) \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer) \
    X(PFNGLREADPIXELSPROC, ReadPixels) \
    X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers) \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers) \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, NamedRenderbufferStorage) \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers) \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData) \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData) \
    X(PFNGLNAMEDBUFFERSTORAGEPROC, NamedBufferStorage) \
    X(PFNGLMAPNAMEDBUFFERRANGEPROC, MapNamedBufferRange) \
    X(PFNGLUNMAPNAMEDBUFFERPROC, UnmapNamedBuffer) \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays) \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib) \
    X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, DisableVertexArrayAttrib) \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat) \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding) \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer) \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f) \
    X(PFNGLDRAWARRAYSPROC, DrawArrays) \
    X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, DrawRangeElementsBaseVertex) \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer) \
    X(PFNGLFENCESYNCPROC, FenceSync) \
    X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync) \
    X(PFNGLDELETESYNCPROC, DeleteSync) \
    X(PFNGLCREATESHADERPROC, CreateShader) \
    X(PFNGLSHADERSOURCEPROC, ShaderSource) \
    X(PFNGLCOMPILESHADERPROC, CompileShader) \
    X(PFNGLGETSHADERIVPROC, GetShaderiv) \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog) \
    X(PFNGLDELETESHADERPROC, DeleteShader) \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram) \
    X(PFNGLATTACHSHADERPROC, AttachShader) \
    X(PFNGLLINKPROGRAMPROC, LinkProgram) \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv) \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog) \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram) \
    X(PFNGLUSEPROGRAMPROC, UseProgram) \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
    X(PFNGLPROGRAMUNIFORM1IPROC, ProgramUniform1i) \
    X(PFNGLPROGRAMUNIFORM1IVPROC, ProgramUniform1iv) \
    X(PFNGLPROGRAMUNIFORM1FPROC, ProgramUniform1f) \
    X(PFNGLPROGRAMUNIFORM2IPROC, ProgramUniform2i) \
    X(PFNGLPROGRAMUNIFORM4FVPROC, ProgramUniform4fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX4FVPROC, ProgramUniformMatrix4fv) \
    X(PFNGLPROGRAMUNIFORM1FVPROC, ProgramUniform1fv) \
    X(PFNGLPROGRAMUNIFORM2FVPROC, ProgramUniform2fv) \
    X(PFNGLPROGRAMUNIFORM3FVPROC, ProgramUniform3fv) \
    X(PFNGLPROGRAMUNIFORM2IVPROC, ProgramUniform2iv) \
    X(PFNGLPROGRAMUNIFORM3IVPROC, ProgramUniform3iv) \
    X(PFNGLPROGRAMUNIFORM4IVPROC, ProgramUniform4iv) \
    X(PFNGLPROGRAMUNIFORM1UIVPROC, ProgramUniform1uiv) \
    X(PFNGLPROGRAMUNIFORM2UIVPROC, ProgramUniform2uiv) \
    X(PFNGLPROGRAMUNIFORM3UIVPROC, ProgramUniform3uiv) \
    X(PFNGLPROGRAMUNIFORM4UIVPROC, ProgramUniform4uiv) \
    X(PFNGLPROGRAMUNIFORMMATRIX2FVPROC, ProgramUniformMatrix2fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX3FVPROC, ProgramUniformMatrix3fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX2X3FVPROC, ProgramUniformMatrix2x3fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX3X2FVPROC, ProgramUniformMatrix3x2fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX2X4FVPROC, ProgramUniformMatrix2x4fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX4X2FVPROC, ProgramUniformMatrix4x2fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX3X4FVPROC, ProgramUniformMatrix3x4fv) \
    X(PFNGLPROGRAMUNIFORMMATRIX4X3FVPROC, ProgramUniformMatrix4x3fv)

struct GpuGLApi {
#define QM_GL_MEMBER(type, name) type name = nullptr;
    QM_GL_FUNCTIONS(QM_GL_MEMBER)
#undef QM_GL_MEMBER
};

// The table of the current context: the driver's entry points, filled by
// GpuGLApi_Load. A test may assign a table of its own over them for the
// current context (one that counts or records the calls it sees and passes
// on, to a copy of gGL taken before, those that must still reach the
// driver); the context's end and the next context's load put the driver's
// own back.
extern GpuGLApi gGL;  // a free global, not a record: every GL call reads it, and it is the context's

// Loads every entry point; false (naming the first missing one in *missing)
// when the context lacks one.
bool GpuGLApi_Load(const char** missing);

// The context's end: the driver's own entry points in place of a test's.
void GpuGLApi_Uninstall();
