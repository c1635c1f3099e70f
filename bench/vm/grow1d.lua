-- One-dimensional arrays grown from empty as they are filled, then summed.
local n = 100000
local total = 0
for k = 0, 19 do
  local a = {}
  for i = 0, n - 1 do a[i] = i + k end
  local sum = 0
  for i = 0, n - 1 do sum = sum + a[i] end
  total = (total + sum) % 1000003
end
print(total)
