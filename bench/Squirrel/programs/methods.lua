local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({ n = 0, step = 1 }, Counter) end
function Counter:inc() self.n = self.n + self.step; return self end
function Counter:get() return self.n end
local c = Counter.new()
for i = 0, 2999999 do c:inc() end
print(c:get())
