-- 10,000 32 x 32 sprites from one image, placed and moving by a whole-pixel
-- rule of their index (the engine's twin uses the same rule), bouncing off
-- the window's edges, drawn one love.graphics.draw each with the nearest
-- filter, last first as the engine draws instances of one depth (LÖVE
-- batches consecutive draws of one image itself). The loop is
-- LÖVE's own without its 1 ms sleep a frame, as the engine never waits.
-- It saves frame SHOT_FRAME as frame.png in its save directory; after a
-- second of warm-up (and that frame) it prints "measuring", counts frames
-- for SECONDS seconds (the first argument, default 5), prints "fps N" and
-- "frames N", and quits 0.3 s later.
local COUNT = 10000
local SIZE = 32
local WIDTH, HEIGHT = 1024, 720
local WARMUP = 1.0
local SHOT_FRAME = 30

local image
local xs, ys, vxs, vys = {}, {}, {}, {}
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
    image = love.graphics.newImage("sprite.png")
    for i = 0, COUNT - 1 do
        xs[i + 1] = (i * 7919) % 993
        ys[i + 1] = (i * 6007) % 689
        vxs[i + 1] = i % 5 - 2
        vys[i + 1] = math.floor(i / 5) % 5 - 2
    end
    started = love.timer.getTime()
    n, measuring, done, frames = 0, false, false, 0
end

function love.update()
    local maxX, maxY = WIDTH - SIZE, HEIGHT - SIZE
    for i = 1, COUNT do
        local x, y = xs[i] + vxs[i], ys[i] + vys[i]
        if (x < 0 and vxs[i] < 0) or (x > maxX and vxs[i] > 0) then vxs[i] = -vxs[i] end
        if (y < 0 and vys[i] < 0) or (y > maxY and vys[i] > 0) then vys[i] = -vys[i] end
        xs[i], ys[i] = x, y
    end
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
    local draw = love.graphics.draw
    for i = COUNT, 1, -1 do
        draw(image, xs[i], ys[i])
    end
    if n == SHOT_FRAME then love.graphics.captureScreenshot("frame.png") end
end
