-- One static Mesh of 200,000 textured, coloured triangles (a 400 x 250 grid
-- of quads over the 1024 x 720 window), drawn every frame with one image and
-- a simple GLSL shader. After a second of warm-up it counts frames for
-- SECONDS seconds (the first argument, default 5), prints "fps N" and quits.
local COLUMNS, ROWS = 400, 250
local WIDTH, HEIGHT = 1024, 720
local WARMUP = 1.0

local mesh, shader
local seconds = 5
local started, measuring, frames, t0

function love.load(args)
    seconds = tonumber(args[1]) or seconds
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
    measuring = false
    frames = 0
end

function love.update()
    local now = love.timer.getTime()
    if not measuring then
        if now - started >= WARMUP then
            measuring, t0, frames = true, now, 0
        end
    elseif now - t0 >= seconds then
        io.write(string.format("fps %.1f\n", frames / (now - t0)))
        io.flush()
        love.event.quit()
    end
end

function love.draw()
    love.graphics.setShader(shader)
    love.graphics.draw(mesh)
    love.graphics.setShader()
    if measuring then frames = frames + 1 end
end
