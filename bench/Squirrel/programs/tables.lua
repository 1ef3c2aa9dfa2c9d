local t = {}
for i = 0, 199999 do t["k" .. i] = i end
local s = 0
for r = 0, 4 do
  for i = 0, 199999 do s = s + t["k" .. i] end
end
local p = {}
for i = 0, 299999 do p.x = i; p.y = i * 2; s = s + p.x + p.y end
print(s)
