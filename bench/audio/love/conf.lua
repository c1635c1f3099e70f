-- The side-by-side sound scene: a small window like quillmere's, the audio
-- and sound modules, nothing else that the scene does not use.
function love.conf(t)
    t.identity = "quillmere_bench_audio"
    t.window.title = "bench-audio"
    t.window.width = 320
    t.window.height = 240
    t.window.vsync = 0
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
