local total = 0
for r = 0, 19 do
  local s = ""
  for i = 0, 2999 do s = s .. "ab" .. i end
  total = total + #s
end
local parts = 0
for i = 0, 299999 do parts = parts + #("x" .. i .. "y") end
print(total, parts)
