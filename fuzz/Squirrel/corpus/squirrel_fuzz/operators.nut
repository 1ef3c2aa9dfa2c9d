// Arithmetic, bitwise, comparison and logical operators.
print((7 + 2) + " " + (7 - 2) + " " + (7 * 2) + " " + (7 / 2) + " " + (7 % 2) + "\n");
print((-7 / 2) + " " + (-7 % 2) + " " + (7.0 / 2) + " " + (7 % 2.5) + "\n");
print((1 + 2.5) + " " + (3 * 0.5) + " " + (10 / 4.0) + "\n");
print(("a" + 1) + " " + (1 + "a") + " " + ("x" + null) + " " + ("b" + true) + " " + ("f" + 1.5) + "\n");
print((6 & 3) + " " + (6 | 3) + " " + (6 ^ 3) + " " + (~5) + " " + (1 << 10) + " " + (-8 >> 1) + " " + (-1 >>> 63) + "\n");
print((1 < 2) + " " + (2 <= 2) + " " + (3 > 4) + " " + (4 >= 5) + " " + (1 == 1.0) + " " + (1 != 2) + "\n");
print(("abc" < "abd") + " " + ("b" > "abc") + " " + ("x" == "x") + " " + (null == null) + " " + (null == 0) + "\n");
print((1 <=> 2) + " " + (2 <=> 2) + " " + (3 <=> 2) + " " + ("a" <=> "b") + "\n");
print((true && "yes") + " " + (false && "no") + " " + (null || "dflt") + " " + (0 || 0.0 || "last") + "\n");
print((!true) + " " + (!0) + " " + (!null) + " " + (!"") + " " + (-(3)) + " " + (-(2.5)) + "\n");
local i = 5;
print((i++) + " " + i + " " + (++i) + " " + (i--) + " " + (--i) + "\n");
local t = { n = 1 };
t.n += 10; t.n -= 1; t.n *= 3; t.n /= 2; t.n %= 7;
print(t.n + " " + (t.n++) + " " + t.n + " " + (++t.n) + "\n");
local arr = [1, 2];
arr[0] += 5; arr[1]++;
print(arr[0] + " " + arr[1] + "\n");
print(("k" in { k = 1 }) + " " + ("z" in { k = 1 }) + " " + (1 in [5, 6]) + " " + (2 in [5, 6]) + "\n");
print((1 ? "t" : "f") + " " + (0 ? "t" : "f") + " " + (null ? 1 : 2) + "\n");
local x = 1, y = 2;
x = y = 7;
print(x + " " + y + "\n");
print((2 + 3 * 4) + " " + ((2 + 3) * 4) + " " + (1 + 2 << 1) + " " + ((5 & 3) == 1) + "\n");
print((0x7FFFFFFFFFFFFFFF + 1 == -0x7FFFFFFFFFFFFFFF - 1) + "\n");
print((0.1 + 0.2) + " " + (1.0 / 3) + " " + (16777217.0) + "\n");
try { print(1 / 0); } catch (e) { print(e + "\n"); }
try { print(1 % 0); } catch (e) { print(e + "\n"); }
try { print({} + 1); } catch (e) { print(e + "\n"); }
try { print(1 < "a"); } catch (e) { print(e + "\n"); }
try { print(1.5 & 1); } catch (e) { print(e + "\n"); }
print((1.0 / 0) + " " + (-1.0 / 0) + "\n");
