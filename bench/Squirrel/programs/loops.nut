local sum = 0;
for (local i = 0; i < 10000000; i++) sum += i % 7 * 3;
local f = 0.0;
for (local i = 0; i < 3000000; i++) f += i * 0.5;
print(sum + " " + (f > 0) + "\n");
