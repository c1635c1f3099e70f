-- Arithmetic loop: integer-valued sums, products and remainders.
local s = 0
for i = 0, 39999999 do
  s = (s + i * 3 - i % 7) % 1000003
end
print(s)
