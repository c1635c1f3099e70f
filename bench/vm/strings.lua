-- String building by repeated concatenation.
local count = 0
local s = ""
for k = 1, 60000 do
  s = ""
  for j = 1, 200 do
    s = s .. "xy"
    count = count + 1
  end
end
print(count)
print(s)
