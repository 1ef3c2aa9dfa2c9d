// Arrays and the array default delegate.
local a = [1, 2, 3];
a.append(4); a.push(5);
print(a.len() + " " + a.top() + " " + a.pop() + " " + a.len() + "\n");
a.insert(0, 0);
print(a[0] + " " + a.remove(1) + " " + a.len() + "\n");
a.extend([7, 8]);
print(a.len() + " " + a[a.len() - 1] + "\n");
a.resize(3);
print(a.len() + "\n");
a.resize(5, "x");
print(a[4] + "\n");
local b = [5, 1, 4, 2, 3];
b.sort();
print(b[0] + "" + b[1] + b[2] + b[3] + b[4] + "\n");
b.sort(@(x, y) y <=> x);
print(b[0] + "" + b[1] + b[2] + b[3] + b[4] + "\n");
b.reverse();
print(b[0] + "" + b[4] + "\n");
local s = b.slice(1, 3);
print(s.len() + " " + s[0] + s[1] + " " + b.slice(-2).len() + "\n");
print(b.map(@(v) v * 10)[0] + " " + b.reduce(@(p, c) p + c) + " " + b.reduce(@(p, c) p + c, 100) + "\n");
print(b.filter(@(i, v) v > 2).len() + " " + b.find(4) + " " + b.find(99) + "\n");
local c = [1, 2, 3];
c.apply(@(v) v * v);
print(c[0] + " " + c[1] + " " + c[2] + "\n");
local arr = array(3, 0);
print(arr.len() + " " + arr[2] + " " + array(2).len() + "\n");
try { a[100]; } catch (e) { print(e + "\n"); }
try { a[100] = 1; } catch (e) { print(e + "\n"); }
try { [].pop(); } catch (e) { print(e + "\n"); }
try { [1].slice(3); } catch (e) { print(e + "\n"); }
local m = [[1, 2], [3, 4]];
print(m[1][0] + "\n");
local cl = clone m;
cl[0] = "changed";
print(typeof m[0] + " " + cl[0] + "\n");
print(["b", "a", "c"].sort()[0] + "\n");
local strs = ["x", 1, 2.5, null, true];
print(strs.len() + " " + (strs.tostring().find("array") != null) + "\n");
c.clear();
print(c.len() + "\n");
print([].reduce(@(a, b) a + b) + "\n");
