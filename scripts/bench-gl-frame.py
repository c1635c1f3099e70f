#!/usr/bin/env python3
"""Per-frame GL figures of an apitrace trace: calls, draw calls, bytes
uploaded, passes, state changes and flushes (queued work handed over), as
the median over the frames after the first few (start-up work lands there).

    bench-gl-frame.py NAME FILE.trace

prints one line: NAME calls N draws N upload_bytes N passes N state N flushes N

A pass is a run of draws into one framebuffer (a change of the bound draw
framebuffer between draws starts another); bytes uploaded count buffer and
texture data handed to GL (BufferData, BufferSubData, TexSubImage and the
writes apitrace records for mapped buffers)."""
import re
import statistics
import subprocess
import sys

SKIP_FRAMES = 5
SWAP = re.compile(r"(eglSwapBuffers|glXSwapBuffers|SwapWindow)")
DRAW = re.compile(r"^gl(Multi)?Draw(Arrays|Elements|RangeElements)")
STATE = re.compile(
    r"^gl(Enable|Disable|Blend|DepthFunc|DepthMask|ColorMask|StencilFunc|StencilOp|StencilMask|CullFace|"
    r"FrontFace|PolygonMode|Scissor|Viewport|DepthRange|UseProgram|BindTexture|BindSampler|BindVertexArray|"
    r"ActiveTexture|SamplerParameter|TexParameter|TextureParameter|(Program)?Uniform|VertexAttribPointer|"
    r"VertexArrayAttrib|EnableVertex|DisableVertex|VertexArrayVertexBuffer|BindBuffer|VertexAttrib4f)")
SIZE_ARG = re.compile(r"\b(size|n) = (\d+)")


def texture_bytes(args):
    w = re.search(r"\bwidth = (\d+)", args)
    h = re.search(r"\bheight = (\d+)", args)
    return int(w.group(1)) * int(h.group(1)) * 4 if w and h else 0


def frames(lines):
    frame = None
    fbo = None
    drawn_fbo = None
    for line in lines:
        m = re.match(r"^\d+ (\w+)\((.*)$", line)
        if not m:
            continue
        name, args = m.group(1), m.group(2)
        if SWAP.search(name):
            if frame is not None:
                yield frame
            frame = {"calls": 0, "draws": 0, "upload_bytes": 0, "passes": 0, "state": 0, "flushes": 0}
            drawn_fbo = None
            continue
        if frame is None:
            continue
        frame["calls"] += 1
        if name in ("glBindFramebuffer",):
            f = re.search(r"framebuffer = (\d+)", args)
            fbo = f.group(1) if f else fbo
        if DRAW.match(name):
            frame["draws"] += 1
            if drawn_fbo != fbo or frame["passes"] == 0:
                frame["passes"] += 1
                drawn_fbo = fbo
        elif STATE.match(name):
            frame["state"] += 1
        elif name == "glFlush":
            frame["flushes"] += 1
        if name in ("memcpy", "glBufferSubData", "glNamedBufferSubData", "glBufferData", "glNamedBufferData"):
            s = SIZE_ARG.search(args)
            if s and "data = NULL" not in args:
                frame["upload_bytes"] += int(s.group(2))
        elif name in ("glTexSubImage2D", "glTextureSubImage2D"):
            frame["upload_bytes"] += texture_bytes(args)


def main():
    name, trace = sys.argv[1], sys.argv[2]
    dump = subprocess.run(["apitrace", "dump", "--color=never", "--arg-names", trace], capture_output=True,
                          text=True, errors="replace").stdout.splitlines()
    got = list(frames(dump))[SKIP_FRAMES:]
    if not got:
        print(f"{name} no frames in the trace")
        return 1
    keys = ["calls", "draws", "upload_bytes", "passes", "state", "flushes"]
    med = {k: int(statistics.median(f[k] for f in got)) for k in keys}
    print(f"{name:<10} frames {len(got)} " + " ".join(f"{k} {med[k]}" for k in keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
