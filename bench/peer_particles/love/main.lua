-- 100,000 live particles of one ParticleSystem: a 64 x 64 white disk (its
-- shape in the alpha channel, as the engine's twin's disk shape) at a tenth
-- of its size (6.4 pixels) with the nearest filter, spread over the 1024 x 720 window inside a margin of 72 pixels,
-- each moving slowly in its own direction with gravity and a colour blend
-- from yellow to red over its life; all are emitted at the start and live
-- far longer than the run. Every frame advances them by 1/60 s, so that a
-- frame moves them as far as a step of the twin (0.005 to 0.025 pixels, and
-- 0.00001 pixels a step per step of gravity). The loop is LÖVE's own
-- without its 1 ms sleep a frame. It saves frame SHOT_FRAME as frame.png in
-- its save directory; after a second of warm-up (and that frame) it prints
-- "measuring", counts frames for SECONDS seconds (the first argument,
-- default 5), prints "fps N", "frames N", "particles N" and "steps N", and
-- quits 0.3 s later.
local COUNT = 100000
local WIDTH, HEIGHT = 1024, 720
local MARGIN = 72
local STEP = 1 / 60
local WARMUP = 1.0
local SHOT_FRAME = 30

local system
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
    love.math.setRandomSeed(1)
    system = love.graphics.newParticleSystem(love.graphics.newImage("disk.png"), COUNT)
    system:setParticleLifetime(100000, 100000)
    system:setEmitterLifetime(-1)
    system:setEmissionRate(0)
    system:setEmissionArea("uniform", WIDTH / 2 - MARGIN, HEIGHT / 2 - MARGIN)
    system:setPosition(WIDTH / 2, HEIGHT / 2)
    system:setSizes(0.1)
    system:setSpeed(0.005 / STEP, 0.025 / STEP)
    system:setSpread(2 * math.pi)
    system:setLinearAcceleration(0, 0.00001 / (STEP * STEP))
    system:setColors(1, 1, 0, 1, 1, 0, 0, 1)
    system:emit(COUNT)
    started = love.timer.getTime()
    n, measuring, done, frames = 0, false, false, 0
end

function love.update()
    system:update(STEP)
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
            io.write(string.format("fps %.1f\nframes %d\nparticles %d\nsteps %d\n", frames / (now - t0), frames,
                system:getCount(), n))
            io.flush()
            done, t1 = true, now
        end
    elseif now - t1 >= 0.3 then
        love.event.quit()
    end
end

function love.draw()
    love.graphics.draw(system)
    if n == SHOT_FRAME then love.graphics.captureScreenshot("frame.png") end
end
