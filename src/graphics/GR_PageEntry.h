// The texture-page entry: where one packed image lies on its texture page
// and where it sits inside its full frame. The drawing routines cut quads by
// it; the game file's texture pages (game/TexturePage) list them. Entries of
// the game file are used in place (22 bytes, eleven little-endian int16
// values, any alignment); run-time images get entries of their own built the
// same way.
#pragma once

#include <cstdint>

struct __attribute__((packed)) TPE {
    int16_t x;           // source rectangle on the page
    int16_t y;
    int16_t w;
    int16_t h;
    int16_t xo;          // where the packed image starts inside the frame
    int16_t yo;
    int16_t cropWidth;   // drawn size inside the frame (0 is drawn as 1)
    int16_t cropHeight;
    int16_t ow;          // full, untrimmed frame size
    int16_t oh;
    int16_t tp;          // page index in the file; texture id once pages load
};

static_assert(sizeof(TPE) == 22, "a texture-page entry is 22 bytes in the file");
static_assert(alignof(TPE) == 1, "entries are read in place at any offset");
