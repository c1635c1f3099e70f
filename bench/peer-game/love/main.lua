-- The engine's game benchmark written as a LÖVE game, frame for frame the
-- same: 2,000 movers and 200 blocks in a 1024 x 720 window. A frame runs, in
-- the engine's order, the movers' alarms, the blocks' steps (the glow
-- fades), the movers' steps (bounce off the edges, the first block hit in
-- creation order by a plain loop, a replacement after 8 hits), the motion of
-- every mover, and the drawing: blocks, then movers, each last-created first
-- (the engine draws a depth's instances from the end of its list), every
-- mover rotated with alpha and every 50th mover's age as text.
-- Arguments: FRAMES (default 600), DRAW (1 or 0), SHOT (the frame to save,
-- 0 none) and the PNG file to save it to. After FRAMES frames it prints the
-- checksum line the engine prints, and quits.
local MOVERS, BLOCKS = 2000, 200

local frames, drawing, shot, shotFile = 600, true, 0, nil
local seed = 12345
local created, hits, frame = 0, 0, 0
local movers, blocks = {}, {}
local moverImage, blockImage, font

-- The shared generator: a whole number 0 to n - 1, exact in doubles.
local function rand(n)
    seed = (seed * 16807) % 2147483647
    return seed % n
end

local function newMover(x, y)
    local m = { x = x, y = y }
    m.hspeed = rand(6) - 3
    if m.hspeed >= 0 then m.hspeed = m.hspeed + 1 end
    m.vspeed = rand(6) - 3
    if m.vspeed >= 0 then m.vspeed = m.vspeed + 1 end
    m.spin = rand(360)
    m.turn = rand(7) - 3
    m.alarm = 1 + rand(30)
    m.hits = 0
    m.age = 0
    created = created + 1
    m.serial = created
    m.dead = false
    movers[#movers + 1] = m
end

local function spawn()
    local x = 8 + rand(1008)
    local y = 8 + rand(704)
    newMover(x, y)
end

function love.load(args)
    frames = tonumber(args[1]) or frames
    drawing = (tonumber(args[2]) or 1) ~= 0
    shot = tonumber(args[3]) or 0
    shotFile = args[4]
    love.graphics.setDefaultFilter("nearest", "nearest")
    moverImage = love.graphics.newImage("mover.png")
    blockImage = love.graphics.newImage("block.png")
    font = love.graphics.newImageFont("digits.png", "0123456789", 1)
    love.graphics.setFont(font)
    for _ = 1, BLOCKS do
        local x = rand(992)
        local y = rand(688)
        blocks[#blocks + 1] = { x = x, y = y, glow = 0, alpha = 0.4 }
    end
    for _ = 1, MOVERS do spawn() end
end

-- The first block, in creation order, whose 32 x 32 box meets the mover's
-- 16 x 16 box (origin at its centre) placed at (x, y).
local function blockAt(x, y)
    local left, top, right, bottom = x - 8, y - 8, x + 7, y + 7
    for i = 1, #blocks do
        local b = blocks[i]
        if b.x <= right and left <= b.x + 31 and b.y <= bottom and top <= b.y + 31 then return b end
    end
    return nil
end

local function checksum()
    local sum, live = 0, 0
    for i = 1, #movers do
        local m = movers[i]
        if not m.dead then
            sum = sum + m.x * 7 + m.y * 13 + m.hits
            live = live + 1
        end
    end
    for i = 1, #blocks do sum = sum + blocks[i].glow end
    return string.format("frames %d movers %d created %d hits %d checksum %d", frame, live, created, hits, sum)
end

-- One frame; false once the last one has run.
local function update()
    local n = #movers
    for i = 1, n do
        local m = movers[i]
        m.alarm = m.alarm - 1
        if m.alarm == 0 then
            m.alarm = 30
            m.turn = -m.turn
            m.hspeed = -m.hspeed
        end
    end
    for i = 1, #blocks do
        local b = blocks[i]
        if b.glow > 0 then
            b.glow = b.glow - 1
            b.alpha = 0.4 + b.glow * 0.03
        end
    end
    for i = 1, n do
        local m = movers[i]
        m.age = m.age + 1
        m.spin = m.spin + m.turn
        local hs, vs = m.hspeed, m.vspeed
        if (m.x + hs < 8 and hs < 0) or (m.x + hs > 1016 and hs > 0) then m.hspeed = -hs end
        if (m.y + vs < 8 and vs < 0) or (m.y + vs > 712 and vs > 0) then m.vspeed = -vs end
        local b = blockAt(m.x + m.hspeed, m.y + m.vspeed)
        if b then
            b.glow = 20
            m.hspeed = -m.hspeed
            m.vspeed = -m.vspeed
            m.hits = m.hits + 1
            hits = hits + 1
            if m.hits >= 8 then
                spawn()
                m.dead = true
            end
        end
    end
    for i = 1, #movers do
        local m = movers[i]
        m.x = m.x + m.hspeed
        m.y = m.y + m.vspeed
    end
    frame = frame + 1
    if frame == frames then
        io.write(checksum(), "\n")
        io.flush()
        return false
    end
    local kept = {}
    for i = 1, #movers do
        if not movers[i].dead then kept[#kept + 1] = movers[i] end
    end
    movers = kept
    return true
end

local function draw()
    local g = love.graphics
    for i = #blocks, 1, -1 do
        local b = blocks[i]
        g.setColor(1, 1, 1, b.alpha)
        g.draw(blockImage, b.x, b.y)
    end
    local rad = math.pi / 180
    for i = #movers, 1, -1 do
        local m = movers[i]
        g.setColor(1, 1, 1, 0.8)
        g.draw(moverImage, m.x, m.y, -m.spin * rad, 1, 1, 8, 8)
        if m.serial % 50 == 0 then
            g.setColor(1, 1, 1, 1)
            g.print(tostring(m.age), m.x - 8, m.y - 18)
        end
    end
end

local function save(data)
    local file = assert(io.open(shotFile, "wb"))
    file:write(data:encode("png"):getString())
    file:close()
end

-- The default loop sleeps a millisecond a frame and draws whether asked or
-- not; the game runs flat out, as the engine's does.
function love.run()
    love.load(love.arg.parseGameArguments(arg), arg)
    return function()
        love.event.pump()
        for name, a in love.event.poll() do
            if name == "quit" then return a or 0 end
        end
        if not update() then return 0 end
        if drawing and love.graphics.isActive() then
            love.graphics.origin()
            love.graphics.clear(0, 0, 0, 1)
            draw()
            if frame == shot and shotFile then love.graphics.captureScreenshot(save) end
            love.graphics.present()
        end
    end
end
