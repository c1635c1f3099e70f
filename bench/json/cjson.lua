-- Lua's side of scripts/bench-json: cjson.decode and cjson.encode of the
-- file, the best of RUNS runs each, as "decode_ms encode_ms".
local cjson = require("cjson")
local path, runs = arg[1], tonumber(arg[2])
local f = assert(io.open(path, "rb"))
local text = f:read("a")
f:close()
local decodeBest, encodeBest = math.huge, math.huge
for _ = 1, runs do
  local t0 = os.clock()
  local value = cjson.decode(text)
  local t1 = os.clock()
  local out = cjson.encode(value)
  local t2 = os.clock()
  assert(#out > 0)
  decodeBest = math.min(decodeBest, (t1 - t0) * 1000)
  encodeBest = math.min(encodeBest, (t2 - t1) * 1000)
  value, out = nil, nil
  collectgarbage()
end
print(string.format("%.3f %.3f", decodeBest, encodeBest))
