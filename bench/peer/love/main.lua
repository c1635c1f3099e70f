-- 10,000 32 x 32 sprites from one image, each moving by its own speed and
-- bouncing off the window's edges, drawn one love.graphics.draw each (LÖVE
-- batches consecutive draws of one image itself). After a second of warm-up
-- it counts frames for SECONDS seconds (the first argument, default 5),
-- prints "fps N" and quits.
local COUNT = 10000
local SIZE = 32
local WIDTH, HEIGHT = 1024, 720
local WARMUP = 1.0

local image
local xs, ys, vxs, vys = {}, {}, {}, {}
local seconds = 5
local started, measuring, frames, t0

function love.load(args)
    seconds = tonumber(args[1]) or seconds
    image = love.graphics.newImage("sprite.png")
    love.math.setRandomSeed(1)
    for i = 1, COUNT do
        xs[i] = love.math.random() * (WIDTH - SIZE)
        ys[i] = love.math.random() * (HEIGHT - SIZE)
        vxs[i] = love.math.random() * 4 - 2
        vys[i] = love.math.random() * 4 - 2
    end
    started = love.timer.getTime()
    measuring = false
    frames = 0
end

function love.update()
    local maxX, maxY = WIDTH - SIZE, HEIGHT - SIZE
    for i = 1, COUNT do
        local x, y = xs[i] + vxs[i], ys[i] + vys[i]
        if (x < 0 and vxs[i] < 0) or (x > maxX and vxs[i] > 0) then vxs[i] = -vxs[i] end
        if (y < 0 and vys[i] < 0) or (y > maxY and vys[i] > 0) then vys[i] = -vys[i] end
        xs[i], ys[i] = x, y
    end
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
    local draw = love.graphics.draw
    for i = 1, COUNT do
        draw(image, xs[i], ys[i])
    end
    if measuring then frames = frames + 1 end
end
