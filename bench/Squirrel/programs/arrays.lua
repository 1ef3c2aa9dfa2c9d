local a = {}
for i = 0, 999999 do a[#a + 1] = (i * 7919) % 1000003 end
local s = 0
for r = 0, 4 do
  for i = 1, #a do s = s + a[i] end
end
for i = 1, #a do a[i] = a[i] * 2 end
print(s, a[11])
