-- The engine's scene benchmark written as a LÖVE game, frame for frame the
-- same: a 1024 x 720 view scrolling over a 4096 x 4096 room of 16,384 tiles,
-- 1,500 walkers on routes found by breadth-first search on a 128 x 128 grid
-- (the engine's search, neighbour order and route walk), 10 served a frame
-- from a queue, 10 guards counting the walkers within 300 pixels, a light
-- canvas cleared every frame with 100 additive lamps (the engine's circle:
-- 24 triangles, centre colour to black) multiplied over the view, and 100
-- labels. A frame runs, in the engine's order, the control's begin step
-- (scroll, serve), the walkers' steps in creation order, the guards' end
-- steps, and the drawing by depth: tiles meeting the view, walkers and
-- guards meeting it (each last-created first), the light, the labels.
-- Arguments: FRAMES (default 600), DRAW (1 or 0), SHOT (the frame to save,
-- 0 none) and the PNG file to save it to. After FRAMES frames it prints the
-- checksum line the engine prints, and quits.
local CELLS, CELL, WALLS, WALKERS, GUARDS, LAMPS, SERVED = 128, 32, 2000, 1500, 10, 100, 10
local VIEW_W, VIEW_H, ROOM = 1024, 720, 4096
local PI_F = 3.1415927410125732 -- the engine turns its circles with pi in single precision
local PRECISION = 24

local frames, drawing, shot, shotFile = 600, true, 0, nil
local seed = 12345
local frame, paths, fails, seen = 0, 0, 0, 0
local vx, vy = 0, 0
local tileKind, wall, grid = {}, {}, {}
local walkers, guards, lamps = {}, {}, {}
local queue, qhead, qtail = {}, 1, 0
local tileImage, tileQuads, walkerImage, guardImage, font, light, lampMesh
local lampVertices = {}
local circleCos, circleSin = {}, {}

-- Whole-number division rounding down (LÖVE's Lua has no // operator).
local function idiv(a, b)
    return math.floor(a / b)
end

-- The shared generator: a whole number 0 to n - 1, exact in doubles.
local function rand(n)
    seed = (seed * 16807) % 2147483647
    return seed % n
end

local function freeCell()
    local c, r
    repeat
        c = rand(CELLS)
        r = rand(CELLS)
    until wall[c * CELLS + r] == 0
    return c * CELLS + r
end

local function enqueue(w)
    qtail = qtail + 1
    queue[qtail] = w
end

local function dequeue()
    local w = queue[qhead]
    queue[qhead] = nil
    qhead = qhead + 1
    return w
end

-- ---- the grid search, as the engine's: cells hold step counts during a search

local DC = { -1, 1, 0, 0, -1, -1, 1, 1 } -- left, right, up, down, down-left, up-left, down-right, up-right
local DR = { 0, 0, -1, 1, 1, -1, 1, -1 }
local WALK = { 1, 2, 3, 4, 5, 7, 6, 8 }  -- the route walk tries down-right before up-left
local searchQueue = {}

local function findPath(xs, ys, xg, yg, out)
    local sc, sr = idiv(xs, CELL), idiv(ys, CELL)
    local gc, gr = idiv(xg, CELL), idiv(yg, CELL)
    local start, goal = sc * CELLS + sr, gc * CELLS + gr
    if grid[start] == -1 or grid[goal] == -1 then return 0 end
    local read, write = 1, 1
    grid[start] = 1
    searchQueue[1] = start
    local found = false
    local open = {}
    while read <= write do
        local cell = searchQueue[read]
        read = read + 1
        if cell == goal then
            found = true
            break
        end
        local c, r = idiv(cell, CELLS), cell % CELLS
        local n = grid[cell] + 1
        for k = 1, 8 do
            local nc, nr = c + DC[k], r + DR[k]
            open[k] = nc >= 0 and nc < CELLS and nr >= 0 and nr < CELLS and grid[nc * CELLS + nr] == 0
        end
        local function visit(k)
            local i = (c + DC[k]) * CELLS + r + DR[k]
            grid[i] = n
            write = write + 1
            searchQueue[write] = i
        end
        for k = 1, 4 do
            if open[k] then visit(k) end
        end
        if open[5] and open[4] and open[1] then visit(5) end
        if open[6] and open[3] and open[1] then visit(6) end
        if open[7] and open[4] and open[2] then visit(7) end
        if open[8] and open[3] and open[2] then visit(8) end
    end
    local count = 0
    if found then
        -- From the goal back to the start, then reversed.
        local back = { { xg, yg } }
        local c, r = gc, gr
        while c * CELLS + r ~= start do
            local wanted = grid[c * CELLS + r] - 1
            for t = 1, 8 do
                local k = WALK[t]
                local nc, nr = c + DC[k], r + DR[k]
                if nc >= 0 and nc < CELLS and nr >= 0 and nr < CELLS and grid[nc * CELLS + nr] == wanted then
                    c, r = nc, nr
                    break
                end
            end
            if c * CELLS + r == start then break end
            back[#back + 1] = { c * CELL + idiv(CELL, 2), r * CELL + idiv(CELL, 2) }
        end
        back[#back + 1] = { xs, ys }
        count = #back
        for k = 1, count do out[k] = back[count + 1 - k] end
    end
    for k = 1, write do grid[searchQueue[k]] = 0 end
    return count
end

-- ---- set-up -------------------------------------------------------------------

function love.load(args)
    frames = tonumber(args[1]) or frames
    drawing = (tonumber(args[2]) or 1) ~= 0
    shot = tonumber(args[3]) or 0
    shotFile = args[4]
    love.graphics.setDefaultFilter("nearest", "nearest")
    tileImage = love.graphics.newImage("tiles.png")
    tileQuads = {}
    for k = 0, 3 do tileQuads[k] = love.graphics.newQuad(k * 32, 0, 32, 32, 128, 32) end
    walkerImage = love.graphics.newImage("walker.png")
    guardImage = love.graphics.newImage("guard.png")
    font = love.graphics.newImageFont("digits.png", "0123456789", 1)
    love.graphics.setFont(font)
    light = love.graphics.newCanvas(VIEW_W, VIEW_H)
    for c = 0, CELLS - 1 do
        for r = 0, CELLS - 1 do tileKind[c * CELLS + r] = rand(4) end
    end
    for k = 0, CELLS * CELLS - 1 do
        wall[k] = 0
        grid[k] = 0
    end
    for _ = 1, WALLS do
        local k = rand(CELLS * CELLS)
        wall[k] = 1
        grid[k] = -1
    end
    for k = 0, WALKERS - 1 do
        local cell = freeCell()
        local w = { x = idiv(cell, CELLS) * CELL + 16, y = (cell % CELLS) * CELL + 16, points = 0, at = 0, steps = 0,
            route = {} }
        walkers[k] = w
        enqueue(w)
    end
    for k = 1, GUARDS do
        local x = rand(4096)
        local y = rand(4096)
        guards[k] = { x = x, y = y, seen = 0 }
    end
    for k = 0, LAMPS - 1 do
        local l = {}
        l.x = rand(VIEW_W)
        l.y = rand(VIEW_H)
        l.r = 40 + rand(60)
        l.red = 64 + rand(192)
        l.green = 64 + rand(192)
        l.blue = 64 + rand(192)
        lamps[k] = l
    end
    for i = 0, PRECISION do
        local angle = 2.0 * PI_F * i / PRECISION
        circleCos[i] = math.cos(angle)
        circleSin[i] = math.sin(angle)
    end
    for k = 1, LAMPS * PRECISION * 3 do lampVertices[k] = { 0, 0, 0, 0, 0, 1 } end
    lampMesh = love.graphics.newMesh({ { "VertexPosition", "float", 2 }, { "VertexColor", "byte", 4 } },
        LAMPS * PRECISION * 3, "triangles", "stream")
end

local function checksum()
    local sum = paths * 3 + fails * 5 + seen
    for k = 0, WALKERS - 1 do
        local w = walkers[k]
        sum = sum + w.x * 7 + w.y * 13 + w.steps
    end
    return string.format("frames %d paths %d fails %d seen %d checksum %d", frames, paths, fails, seen, sum)
end

local function clamp(v, lo, hi)
    if v < lo then return lo end
    if v > hi then return hi end
    return v
end

-- One frame; false once the last one has run.
local function update()
    frame = frame + 1
    if frame > frames then
        io.write(checksum(), "\n")
        io.flush()
        return false
    end
    vx = (frame * 3) % (ROOM - VIEW_W)
    vy = (frame * 2) % (ROOM - VIEW_H)
    for _ = 1, SERVED do
        if qhead > qtail then break end
        local w = dequeue()
        local goal = freeCell()
        local n = findPath(w.x, w.y, idiv(goal, CELLS) * CELL + 16, (goal % CELLS) * CELL + 16, w.route)
        if n > 0 then
            w.points = n
            w.at = 2
            paths = paths + 1
        else
            fails = fails + 1
            enqueue(w)
        end
    end
    for k = 0, WALKERS - 1 do
        local w = walkers[k]
        if w.points > 0 then
            local p = w.route[w.at]
            w.x = w.x + clamp(p[1] - w.x, -2, 2)
            w.y = w.y + clamp(p[2] - w.y, -2, 2)
            w.steps = w.steps + 1
            if w.x == p[1] and w.y == p[2] then
                w.at = w.at + 1
                if w.at > w.points then
                    w.points = 0
                    enqueue(w)
                end
            end
        end
    end
    for k = 1, GUARDS do
        local g = guards[k]
        local count = 0
        for i = 0, WALKERS - 1 do
            local w = walkers[i]
            local dx, dy = w.x - g.x, w.y - g.y
            if math.sqrt(dx * dx + dy * dy) < 300 then count = count + 1 end
        end
        g.seen = count
        seen = seen + count
    end
    return true
end

-- ---- drawing, by depth ---------------------------------------------------------

-- Whether a box meets the view, edges included.
local function meets(left, top, right, bottom)
    return left <= vx + VIEW_W and right >= vx and top <= vy + VIEW_H and bottom >= vy
end

local function drawLight(g)
    local v = lampVertices
    local n = 0
    for k = 0, LAMPS - 1 do
        local l = lamps[k]
        local cx = (l.x + frame * (k % 5 + 1)) % VIEW_W
        local cy = (l.y + frame * (k % 3)) % VIEW_H
        local r, red, green, blue = l.r, l.red / 255, l.green / 255, l.blue / 255
        for i = 0, PRECISION - 1 do
            local a, b, c = v[n + 1], v[n + 2], v[n + 3]
            a[1], a[2], a[3], a[4], a[5] = cx, cy, red, green, blue
            b[1], b[2], b[3], b[4], b[5] = circleCos[i] * r + cx, circleSin[i] * r + cy, 0, 0, 0
            c[1], c[2], c[3], c[4], c[5] = circleCos[i + 1] * r + cx, circleSin[i + 1] * r + cy, 0, 0, 0
            n = n + 3
        end
    end
    lampMesh:setVertices(v)
    g.push()
    g.origin()
    g.setCanvas(light)
    g.clear(70 / 255, 70 / 255, 90 / 255, 1)
    g.setBlendMode("add", "alphamultiply")
    g.draw(lampMesh)
    g.setCanvas()
    g.setBlendMode("multiply", "premultiplied")
    g.draw(light, 0, 0)
    g.setBlendMode("alpha", "alphamultiply")
    g.pop()
end

local function draw()
    local g = love.graphics
    g.setColor(1, 1, 1, 1)
    g.push()
    g.translate(-vx, -vy)
    local c1, c2 = math.max(0, -idiv(32 - vx, 32)), math.min(CELLS - 1, idiv(vx + VIEW_W, 32))
    local r1, r2 = math.max(0, -idiv(32 - vy, 32)), math.min(CELLS - 1, idiv(vy + VIEW_H, 32))
    for c = c1, c2 do
        for r = r1, r2 do g.draw(tileImage, tileQuads[tileKind[c * CELLS + r]], c * CELL, r * CELL) end
    end
    for k = WALKERS - 1, 0, -1 do
        local w = walkers[k]
        if meets(w.x - 8, w.y - 8, w.x + 7, w.y + 7) then g.draw(walkerImage, w.x - 8, w.y - 8) end
    end
    for k = GUARDS, 1, -1 do
        local q = guards[k]
        if meets(q.x - 12, q.y - 12, q.x + 11, q.y + 11) then g.draw(guardImage, q.x - 12, q.y - 12) end
    end
    g.pop()
    drawLight(g)
    for k = 0, 99 do
        g.print(tostring(walkers[k * 15].steps), 16 + (k % 10) * 100, 16 + idiv(k, 10) * 70)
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
