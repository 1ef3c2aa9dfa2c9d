-- Strings built by repeated concatenation of short pieces.
local total = 0
for r = 0, 199 do
  local s = ""
  for i = 0, 1999 do s = s .. "x" end
  local t = ""
  for i = 0, 499 do t = t .. "ab" .. "cd" end
  total = total + #s + #t
end
print(total)
