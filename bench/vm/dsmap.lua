-- A table of 100,000 string keys: filled, every key found, then iterated.
local m = {}
local n = 100000
local size = 0
for i = 0, n - 1 do
  local key = "k" .. i
  if m[key] == nil then
    m[key] = i
    size = size + 1
  end
end
local found = 0
for i = 0, n - 1 do found = found + m["k" .. i] end
local total = 0
for k in pairs(m) do total = total + m[k] end
print(size)
print(found)
print(total)
