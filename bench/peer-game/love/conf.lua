-- The side-by-side game: 1024 x 720, no vsync, only the modules the game
-- needs. The window is made in both variants, as the engine makes its own.
function love.conf(t)
    t.identity = "quillmere_bench_game"
    t.window.title = "bench-game"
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
