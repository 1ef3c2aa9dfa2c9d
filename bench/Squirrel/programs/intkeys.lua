-- A table filled with 1M integer keys, then iterated and read back.
local t = {}
for i = 0, 999999 do t[i] = i * 3 end
local s = 0
for k, v in pairs(t) do s = s + v - k end
for r = 0, 2 do
  for i = 0, 999999 do s = s + t[i] end
end
print(s)
