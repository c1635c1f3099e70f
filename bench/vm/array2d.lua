-- Two-dimensional array: fill 100 x 100, then sum, repeated.
local a = {}
for i = 0, 99 do a[i] = {} end
local total = 0
for k = 0, 3499 do
  for i = 0, 99 do
    local row = a[i]
    for j = 0, 99 do row[j] = i * j + k end
  end
  local sum = 0
  for i = 0, 99 do
    local row = a[i]
    for j = 0, 99 do sum = sum + row[j] end
  end
  total = (total + sum) % 1000003
end
print(total)
