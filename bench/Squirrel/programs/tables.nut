local t = {};
for (local i = 0; i < 200000; i++) t["k" + i] <- i;
local s = 0;
for (local r = 0; r < 5; r++)
    for (local i = 0; i < 200000; i++) s += t["k" + i];
local p = {};
for (local i = 0; i < 300000; i++) { p.x <- i; p.y <- i * 2; s += p.x + p.y; }
print(s + "\n");
