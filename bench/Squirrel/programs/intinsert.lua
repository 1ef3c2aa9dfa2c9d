-- Integer keys inserted into fresh tables, densely and sparsely.
local s = 0
for r = 0, 19 do
  local t = {}
  for i = 0, 19999 do t[i] = i end
  local u = {}
  local n = 0
  for i = 0, 19999 do u[i * 7919] = i; n = n + 1 end
  local m = 0
  for _ in pairs(t) do m = m + 1 end
  s = s + m + n
end
print(s)
