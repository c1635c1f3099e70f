-- One static Mesh of 200,000 textured, coloured triangles (a 400 x 250 grid
-- of quads over the 1024 x 720 window), drawn every frame with one image and
-- a simple GLSL shader, sampled with the nearest filter as the engine's
-- twin. The loop is LÖVE's own without its 1 ms sleep a frame. It saves
-- frame SHOT_FRAME as frame.png in its save directory; after a second of
-- warm-up (and that frame) it prints "measuring", counts frames for SECONDS
-- seconds (the first argument, default 5), prints "fps N" and "frames N",
-- and quits 0.3 s later.
local COLUMNS, ROWS = 400, 250
local WIDTH, HEIGHT = 1024, 720
local WARMUP = 1.0
local SHOT_FRAME = 30

local mesh, shader
local seconds = 5
local started, n, measuring, done, frames, t0, t1

function love.run()
    love.load(love.arg.parseGameArguments(arg), arg)
    love.timer.step()
    return function()
        love.event.pump()
        for name, a in love.event.poll() do
            if name == "quit" then return a or 0 end
        end
        love.update(love.timer.step())
        love.graphics.origin()
        love.graphics.clear(love.graphics.getBackgroundColor())
        love.draw()
        love.graphics.present()
    end
end

function love.load(args)
    seconds = tonumber(args[1]) or seconds
    love.graphics.setDefaultFilter("nearest", "nearest")
    local image = love.graphics.newImage("sprite.png")
    local qw, qh = WIDTH / COLUMNS, HEIGHT / ROWS
    local vertices = {}
    for j = 0, ROWS - 1 do
        local y0, y1 = j * qh, (j + 1) * qh
        local v0, v1 = j / ROWS, (j + 1) / ROWS
        for i = 0, COLUMNS - 1 do
            local x0, x1 = i * qw, (i + 1) * qw
            local u0, u1 = i / COLUMNS, (i + 1) / COLUMNS
            local r, g = (128 + i % 128) / 255, (128 + j % 128) / 255
            local n = #vertices
            vertices[n + 1] = {x0, y0, u0, v0, r, g, 1, 1}
            vertices[n + 2] = {x1, y0, u1, v0, r, g, 1, 1}
            vertices[n + 3] = {x0, y1, u0, v1, r, g, 1, 1}
            vertices[n + 4] = {x1, y0, u1, v0, r, g, 1, 1}
            vertices[n + 5] = {x1, y1, u1, v1, r, g, 1, 1}
            vertices[n + 6] = {x0, y1, u0, v1, r, g, 1, 1}
        end
    end
    mesh = love.graphics.newMesh(vertices, "triangles", "static")
    mesh:setTexture(image)
    shader = love.graphics.newShader([[
        vec4 effect(vec4 colour, Image tex, vec2 uv, vec2 screen) {
            return Texel(tex, uv) * colour;
        }
    ]], [[
        vec4 position(mat4 transform_projection, vec4 vertex_position) {
            return transform_projection * vertex_position;
        }
    ]])
    started = love.timer.getTime()
    n, measuring, done, frames = 0, false, false, 0
end

function love.update()
    n = n + 1
    local now = love.timer.getTime()
    if not measuring then
        if n > SHOT_FRAME + 1 and now - started >= WARMUP then
            measuring, t0, frames = true, now, 0
            io.write("measuring\n")
            io.flush()
        end
    elseif not done then
        frames = frames + 1
        if now - t0 >= seconds then
            io.write(string.format("fps %.1f\nframes %d\n", frames / (now - t0), frames))
            io.flush()
            done, t1 = true, now
        end
    elseif now - t1 >= 0.3 then
        love.event.quit()
    end
end

function love.draw()
    love.graphics.setShader(shader)
    love.graphics.draw(mesh)
    love.graphics.setShader()
    if n == SHOT_FRAME then love.graphics.captureScreenshot("frame.png") end
end
