-- Many arrays grown one element at a time.
local s = 0
for r = 0, 199 do
  local a = {}
  for i = 0, 4999 do a[#a + 1] = i end
  local b = {}
  for i = 0, 4999 do table.insert(b, i) end
  local c = {}
  for i = 1, 500 do c[i] = i end
  s = s + #a + #b + #c
end
print(s)
