local sum = 0
for i = 0, 9999999 do sum = sum + i % 7 * 3 end
local f = 0.0
for i = 0, 2999999 do f = f + i * 0.5 end
print(sum, f > 0)
