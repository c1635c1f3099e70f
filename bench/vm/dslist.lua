-- An array of 100,000 numbers: added, searched 200 times, sorted.
local l = {}
local n = 100000
local x = 12345
for i = 1, n do
  x = (x * 16807) % 2147483647
  l[#l + 1] = x % 1000000
end
local hits = 0
for i = 0, 199 do
  local v = l[i * 499 + 1]
  local pos = -1
  for j = 1, #l do
    if l[j] == v then
      pos = j - 1
      break
    end
  end
  hits = hits + pos
end
table.sort(l)
print(hits)
print(l[1])
print(l[50001])
print(l[n])
