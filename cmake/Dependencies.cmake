# Every library the engine links, found once for the main build and the fuzz
# build alike (a dependency added here reaches both).
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(SDL2 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
# Rigid bodies of physics rooms: Box2D 2.4.1 built from third_party/ with
# the engine's settings (third_party/box2d/README.md says why).
if(NOT TARGET box2d::box2d)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../third_party/box2d ${CMAKE_BINARY_DIR}/third_party/box2d)
endif()
find_package(PkgConfig REQUIRED)
# Dialogs and the debug form's window.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
# Native calls with a signature known only at run time.
pkg_check_modules(LIBFFI REQUIRED IMPORTED_TARGET libffi)
# Sound: OpenAL Soft with freealut, Ogg Vorbis and MP3 decoding (host layer).
pkg_check_modules(QM_SOUND REQUIRED IMPORTED_TARGET openal freealut vorbisfile vorbis ogg libmpg123)
# Shaders arrive as HLSL: glslang's HLSL front end to SPIR-V, SPIRV-Cross to GLSL.
find_package(glslang CONFIG REQUIRED)
find_package(spirv_cross_c_shared CONFIG REQUIRED)
# json_decode and json_encode parse and print through json-c.
find_package(json-c CONFIG REQUIRED)
