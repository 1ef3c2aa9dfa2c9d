function gen(n) return coroutine.wrap(function() for i = 0, n - 1 do coroutine.yield(i) end end) end
local s = 0
for v in gen(1000000) do s = s + v end
print(s)
