-- A 1000 x 1000 grid of columns: filled, summed over 100 regions, sorted by a column.
local n = 1000
local g = {}
local v = 1
for x = 0, n - 1 do
  local column = {}
  for y = 0, n - 1 do
    v = (v * 16807) % 2147483647
    column[y] = v % 1000
  end
  g[x] = column
end
-- Column 0 becomes a permutation, so that the sort has one answer.
for y = 0, n - 1 do g[0][y] = (y * 7919) % 1000 end
local total = 0
for i = 0, 99 do
  local sum = 0
  for x = i * 9, math.min(i * 9 + 99, n - 1) do
    local column = g[x]
    for y = i * 7, math.min(i * 7 + 99, n - 1) do sum = sum + column[y] end
  end
  total = total + sum
end
local rows = {}
for y = 0, n - 1 do rows[y + 1] = y end
local key = g[0]
table.sort(rows, function(a, b) return key[a] < key[b] end)
for x = 0, n - 1 do
  local column, moved = g[x], {}
  for i = 1, n do moved[i - 1] = column[rows[i]] end
  g[x] = moved
end
local check = 0
for y = 0, n - 1 do check = (check + g[1][y] * (y + 1)) % 1000003 end
print(total)
print(check)
print(g[0][0])
print(g[0][n - 1])
