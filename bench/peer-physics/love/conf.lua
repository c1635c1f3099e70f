-- The side-by-side physics scene, headless: no window and no graphics, only
-- the modules the scene needs.
function love.conf(t)
    t.identity = "quillmere_bench_physics"
    t.window = nil
    t.modules.window = false
    t.modules.graphics = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.touch = false
    t.modules.video = false
    t.modules.font = false
    t.modules.image = false
end
