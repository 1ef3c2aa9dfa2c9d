function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end
local r = 0
for i = 0, 19 do r = ack(2, 400) + ack(3, 5) end
print(r)
