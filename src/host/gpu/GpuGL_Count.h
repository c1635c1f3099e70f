// Counting of the GL work of each frame, for the drawing benchmarks: with
// QM_GL_COUNT set in the environment every entry point of the table goes
// through a counter, and the device reports per frame the GL calls, draw
// calls, bytes handed to GL (buffer and texture data, and vertices written
// into mapped buffers), passes, state changes, and the waits: the times the
// calling thread gave up the processor inside a GL call or the swap (its
// voluntary context switches), which is how a frame that waits on the
// rasteriser's threads shows, with the calls that waited most. Printed on standard error
// when the device goes, as the median over the frames after the first few.
// Off, it costs one branch a frame.
#pragma once

#include <cstdint>

struct GpuGLApi;

// Wraps every entry point of api with a counter when QM_GL_COUNT is set;
// true when counting is on.
bool GpuGLCount_Wrap(GpuGLApi* api);
bool GpuGLCount_On();
// Bytes the CPU wrote into a mapped buffer that a draw now reads.
void GpuGLCount_NoteUpload(uint64_t bytes);
// The swap is not in the table: its waits are counted around it, as
// GpuGLCount_NoteSwapWaits(before) with before = GpuGLCount_WaitsBefore().
uint64_t GpuGLCount_WaitsBefore();
void GpuGLCount_NoteSwapWaits(uint64_t before);
// Closes a frame; passes is the device's running count of passes.
void GpuGLCount_EndFrame(uint64_t passes);
// Prints the per-frame medians (once) and clears the figures.
void GpuGLCount_Report();
