function gen(n) { for (local i = 0; i < n; i++) yield i; }
local s = 0;
foreach (v in gen(1000000)) s += v;
print(s + "\n");
