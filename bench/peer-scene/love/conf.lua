-- The side-by-side scene: 1024 x 720, no vsync, only the modules the scene
-- needs. The window is made in both variants, as the engine makes its own.
function love.conf(t)
    t.identity = "quillmere_bench_scene"
    t.window.title = "bench-scene"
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
