function loop(n, a) { if (n == 0) return a; return loop(n - 1, a + n); }
local t = {};
for (local i = 0; i < 50; i++) t[i] <- loop(i, 0);
delete t[10];
t[60] <- 1;
foreach (k, v in t) t[k] = v, 0;
local s = "";
foreach (k, v in t) s += k + ",";
local c = (1, 2);
enum E { A, B = 5, C }
print("" + s.len() + c + E.C + ("x" in {}.setdelegate({x = 1})) + "\u0041"[0] + "abc"[-1] + 5. + "\n");
