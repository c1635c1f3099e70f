-- A two-dimensional array grown from empty row by row, then summed.
local total = 0
for k = 0, 2 do
  local a = {}
  for i = 0, 1999 do
    local row = {}
    a[i] = row
    for j = 0, 999 do row[j] = i + j + k end
  end
  local sum = 0
  for i = 0, 1999 do
    local row = a[i]
    for j = 0, 999 do sum = sum + row[j] end
  end
  total = (total + sum) % 1000003
end
print(total)
