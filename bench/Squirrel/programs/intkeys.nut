// A table filled with 1M integer keys, then iterated and read back.
local t = {};
for (local i = 0; i < 1000000; i++) t[i] <- i * 3;
local s = 0;
foreach (k, v in t) s += v - k;
for (local r = 0; r < 3; r++)
    for (local i = 0; i < 1000000; i++) s += t[i];
print(s + "\n");
