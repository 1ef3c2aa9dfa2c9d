// Statements: if, while, do-while, for, foreach, switch, break, continue.
local out = "";
for (local i = 0; i < 10; i++) { if (i == 2) continue; if (i == 6) break; out += i; }
print(out + "\n");
local n = 0;
while (n < 5) n += 2;
print(n + "\n");
do { n--; } while (n > 3);
print(n + "\n");
do n = 100; while (false)
print(n + "\n");
if (n > 50) print("big\n"); else print("small\n");
if (n < 50) print("x\n"); else if (n == 100) print("hundred\n"); else print("y\n");
foreach (v in [10, 20]) print(v + " ");
foreach (i, v in [10, 20]) print(i + "=" + v + " ");
print("\n");
local keys = [];
foreach (k, v in { a = 1, b = 2, c = 3 }) keys.append(k + v);
keys.sort();
print(keys[0] + keys[1] + keys[2] + "\n");
foreach (i, c in "hey") print(i + ":" + c.tochar() + " ");
print("\n");
function sw(x)
{
    switch (x)
    {
    case 1:
        return "one";
    case "two":
        return "two";
    case 3:
    case 4:
        return "three-four";
    case 5:
        local r = "five";
        break;
    default:
        return "other";
    }
    return "after-break";
}
print(sw(1) + " " + sw("two") + " " + sw(3) + " " + sw(4) + " " + sw(5) + " " + sw(9) + "\n");
local fall = "";
switch (2) { case 1: fall += "a"; case 2: fall += "b"; case 3: fall += "c"; break; case 4: fall += "d"; }
print(fall + "\n");
local cnt = 0;
for (local i = 0; i < 3; i++) { switch (i) { case 1: continue; default: cnt += 10; } cnt++; }
print(cnt + "\n");
for (local i = 0, j = 10; i < j; i += 3, j -= 3) print(i + "," + j + " ");
print("\n");
local nested = "";
foreach (a in [1, 2, 3]) { foreach (b in [1, 2, 3]) { if (b == 2) continue; if (a == 2) break; nested += a * 10 + b + " "; } }
print(nested + "\n");
for (;;) { break; }
local e = 0;
while (true) { e++; if (e > 3) break; }
print(e + "\n");
{ local scoped = 5; print(scoped + "\n"); }
// Counting loops: every comparison, both directions, limits that change, counters that are not integers, wrapping.
local t = "";
for (local i = 0; i < 4; i++) t += i;
for (local i = 0; i <= 4; i++) t += i;
for (local i = 4; i > 0; i--) t += i;
for (local i = 4; i >= 0; i--) t += i;
for (local i = 0; i != 4; i++) t += i;
for (local i = 0; i == 0; i++) t += "e";
local lim = 6;
for (local i = 0; i < lim; i++) { t += i; lim--; }
for (local i = 0.5; i < 3; i++) t += i;
for (local i = 0; i < 2.5; i++) t += i;
for (local i = 0; i < 3; i++) { for (local j = i; j < 3; j++) t += j; t += "|"; }
print(t + "\n");
local k = 0;
while (++k < 5) t = k;
print(t + " " + k + "\n");
local big = 9223372036854775806;
local c = 0;
for (local i = big; i > 0 && c < 3; i++) c++;
print(c + "\n");
c = 0;
for (local i = big; i > 0; i++) c++;
print(c + "\n");
