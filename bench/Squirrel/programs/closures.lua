function adder(k) return function(x) return x + k end end
local s = 0
for i = 0, 999999 do local f = adder(i); s = s + f(1) end
local acc = 0
local inc = function() acc = acc + 1 end
for i = 0, 1999999 do inc() end
print(s, acc)
