-- One-dimensional arrays grown from empty as they are filled, then summed.
local total = 0
for k = 0, 39 do
  local a = {}
  for i = 0, 99999 do a[i] = i + k end
  local sum = 0
  for i = 0, 99999 do sum = sum + a[i] end
  total = (total + sum) % 1000003
end
print(total)
