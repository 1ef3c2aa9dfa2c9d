local a = [];
for (local i = 0; i < 1000000; i++) a.append((i * 7919) % 1000003);
local s = 0;
for (local r = 0; r < 5; r++)
    for (local i = 0; i < a.len(); i++) s += a[i];
for (local i = 0; i < a.len(); i++) a[i] = a[i] * 2;
print(s + " " + a[10] + "\n");
