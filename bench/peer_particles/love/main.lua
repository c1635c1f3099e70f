-- 100,000 live particles of one ParticleSystem: a 64 x 64 white disk drawn
-- at a tenth of its size (6.4 pixels), spread over the 1024 x 720 window,
-- each moving in its own direction with gravity and a colour blend from
-- yellow to red over its life; all are emitted at the start and live far
-- longer than the run. After a second of warm-up it counts frames for
-- SECONDS seconds (the first argument, default 5), prints "fps N" and quits.
local COUNT = 100000
local WIDTH, HEIGHT = 1024, 720
local WARMUP = 1.0

local system
local seconds = 5
local started, measuring, frames, t0

-- The disk the quillmere side draws with pt_shape_disk: white, its shape
-- in the alpha channel.
local function disk()
    local data = love.image.newImageData(64, 64)
    data:mapPixel(function(x, y)
        local dx, dy = x + 0.5 - 32, y + 0.5 - 32
        local a = math.max(0, math.min(1, 30 - math.sqrt(dx * dx + dy * dy)))
        return 1, 1, 1, a
    end)
    return love.graphics.newImage(data)
end

function love.load(args)
    seconds = tonumber(args[1]) or seconds
    love.math.setRandomSeed(1)
    system = love.graphics.newParticleSystem(disk(), COUNT)
    system:setParticleLifetime(100000, 100000)
    system:setEmitterLifetime(-1)
    system:setEmissionRate(0)
    system:setEmissionArea("uniform", WIDTH / 2, HEIGHT / 2)
    system:setPosition(WIDTH / 2, HEIGHT / 2)
    system:setSizes(0.1)
    system:setSpeed(15, 75)
    system:setSpread(2 * math.pi)
    system:setLinearAcceleration(0, 1.8)
    system:setColors(1, 1, 0, 1, 1, 0, 0, 1)
    system:emit(COUNT)
    started = love.timer.getTime()
    measuring = false
    frames = 0
end

function love.update(dt)
    system:update(dt)
    local now = love.timer.getTime()
    if not measuring then
        if now - started >= WARMUP then
            measuring, t0, frames = true, now, 0
        end
    elseif now - t0 >= seconds then
        io.write(string.format("fps %.1f\n", frames / (now - t0)))
        io.write(string.format("particles %d\n", system:getCount()))
        io.flush()
        love.event.quit()
    end
end

function love.draw()
    love.graphics.draw(system)
    if measuring then frames = frames + 1 end
end
