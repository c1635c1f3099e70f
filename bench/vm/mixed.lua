-- Mixed: Collatz walks (kept below 2^31, where div and mod are exact) with a
-- dispatch on the remainder, a table of counts, a helper call and a short
-- text built per batch; the sweep runs twice.
local function step(n)
  if n % 2 == 0 then return n // 2 end
  return 3 * n + 1
end
local counts = {}
for i = 0, 9 do counts[i] = 0 end
local total = 0
local text = ""
for pass = 0, 1 do
  for n = 1, 100000 do
    local m = n
    local len = 0
    while m ~= 1 do
      m = step(m)
      len = len + 1
    end
    local r = len % 3
    if r == 0 then total = total + len
    elseif r == 1 then total = total - 1
    else total = total + 2 end
    counts[len % 10] = counts[len % 10] + 1
    if n % 10000 == 0 then text = text .. "<*>" end
  end
end
print(total)
for i = 0, 9 do print(counts[i]) end
print(text)
