-- Nested function calls with several arguments.
local function add3(a, b, c) return a + b + c end
local function mix(a, b, c) return add3(a, b * 2, c % 5) - b end
local s = 0
for i = 0, 11999999 do
  s = (s + mix(i, i + 1, i + 2)) % 1000003
end
print(s)
