-- Headless: 2,000 boxes of 0.6 m dropped into a container (a floor and two walls), in
-- metres: the world steps 1/60 s with 10 velocity and 10 position
-- iterations once a frame, and every body's position and angle is read
-- after each step, as a game reads them to draw. After STEPS steps (the
-- first argument, default 600) it prints the boxes' mean height and quits.
local COLS, ROWS = 50, 40
local HALF = 0.3
local steps = 600

local world
local boxes = {}
local xs, ys, angles = {}, {}, {}
local done = 0

local function wall(x, y, hw, hh)
    local body = love.physics.newBody(world, x, y, "static")
    love.physics.newFixture(body, love.physics.newRectangleShape(hw * 2, hh * 2), 0)
end

function love.load(args)
    steps = tonumber(args[1]) or steps
    love.physics.setMeter(1)
    world = love.physics.newWorld(0, 10, true)
    wall(32, 47, 32, 0.5)
    wall(10, 24, 0.5, 24)
    wall(54, 24, 0.5, 24)
    local shape = love.physics.newRectangleShape(HALF * 2, HALF * 2)
    for row = 0, ROWS - 1 do
        for col = 0, COLS - 1 do
            local body = love.physics.newBody(world, 12.4 + col * 0.8, 2 + row * 0.8, "dynamic")
            love.physics.newFixture(body, shape, 1)
            boxes[#boxes + 1] = body
        end
    end
end

function love.update()
    world:update(1 / 60, 10, 10)
    for i = 1, #boxes do
        local b = boxes[i]
        xs[i], ys[i] = b:getPosition()
        angles[i] = b:getAngle()
    end
    done = done + 1
    if done == steps then
        local sum = 0
        for i = 1, #ys do sum = sum + ys[i] end
        io.write(string.format("steps %d mean_y %.1f\n", done, sum / #ys * 10))
        io.flush()
        love.event.quit()
    end
end

-- The default loop sleeps a millisecond a frame; the scene runs flat out,
-- as the quillmere side does.
function love.run()
    love.load(love.arg.parseGameArguments(arg), arg)
    return function()
        love.event.pump()
        for name, a in love.event.poll() do
            if name == "quit" then return a or 0 end
        end
        love.update(1 / 60)
    end
end
