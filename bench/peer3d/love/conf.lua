-- The side-by-side 3D benchmark: 1024 x 720, no vsync, only the modules
-- drawing needs.
function love.conf(t)
    t.identity = "quillmere_bench_3d"
    t.window.title = "bench-3d"
    t.window.width = 1024
    t.window.height = 720
    t.window.vsync = 0
    t.window.resizable = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
