-- The side-by-side sound scene (scripts/bench-audio): four looping Ogg
-- streams and 32 short sounds started at the top of every second, for 10
-- seconds at 30 frames a second; the sound files are given in a folder. With
-- "silent" after the folder the same frames run without a sound (the
-- device still open), for the sound's share of the CPU time.
local dir = arg[2] or "."
local silent = arg[3] == "silent"
local click
local frame = 0

local function load(name)
    local f = assert(io.open(dir .. "/" .. name, "rb"))
    local bytes = f:read("*a")
    f:close()
    return love.filesystem.newFileData(bytes, name)
end

function love.load()
    if silent then return end
    for i = 1, 4 do
        local s = love.audio.newSource(load("stream" .. i .. ".ogg"), "stream")
        s:setLooping(true)
        s:setVolume(0.2)
        s:play()
    end
    click = love.audio.newSource(load("click.wav"), "static")
    click:setVolume(0.5)
end

local function step()
    if frame % 30 == 0 and not silent then
        for _ = 1, 32 do click:clone():play() end
    end
    frame = frame + 1
end

function love.run()
    love.load()
    local start = love.timer.getTime()
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 0 end
        end
        step()
        love.graphics.origin()
        love.graphics.clear(0, 0, 0)
        love.graphics.present()
        if frame >= 300 then
            print("frames " .. frame)
            return 0
        end
        local wait = start + frame / 30 - love.timer.getTime()
        if wait > 0 then love.timer.sleep(wait) end
    end
end
