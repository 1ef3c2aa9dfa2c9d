// Tables: slots, creation, deletion, delegates and the table default delegate.
local t = { a = 1, ["b"] = 2, "c": 3, [10] = "ten", function f() { return "f"; } };
print(t.a + " " + t["b"] + " " + t.c + " " + t[10] + " " + t.f() + " " + t.len() + "\n");
t.d <- 4;
t["e"] <- 5;
print(t.len() + " " + t.d + " " + t.e + "\n");
try { t.zz = 1; } catch (e) { print(e + "\n"); }
try { print(t.missing); } catch (e) { print(e + "\n"); }
print((delete t.d) + " " + ("d" in t) + " " + t.len() + "\n");
try { delete t.nope; } catch (e) { print(e + "\n"); }
print(t.rawget("a") + " " + t.rawin("a") + " " + t.rawin("q") + "\n");
t.rawset("q", 9);
print(t.q + " " + t.rawdelete("q") + " " + t.rawin("q") + "\n");
local parent = { inherited = "from parent", greet = function() { return "hi " + name; } };
local child = { name = "child" };
child.setdelegate(parent);
print(child.inherited + " " + child.greet() + " " + (child.getdelegate() == parent) + "\n");
print(child.rawin("inherited") + " " + ("inherited" in child) + "\n");
try { parent.setdelegate(child); } catch (e) { print(e + "\n"); }
local nums = { x = 1, y = 2, z = 3 };
local odd = nums.filter(@(k, v) v % 2 == 1);
print(odd.len() + " " + ("y" in odd) + "\n");
local ks = nums.keys(); ks.sort();
local vs = nums.values(); vs.sort();
print(ks[0] + ks[1] + ks[2] + " " + vs[0] + vs[1] + vs[2] + "\n");
local copy = clone nums;
copy.x = 100;
print(nums.x + " " + copy.x + "\n");
nums.clear();
print(nums.len() + "\n");
local k = {};
local tk = {};
tk[k] <- "object key";
tk[1] <- "int"; tk[1.5] <- "float"; tk[true] <- "bool";
print(tk[k] + " " + tk[1] + " " + tk[1.5] + " " + tk[true] + "\n");
try { tk[null] <- 1; } catch (e) { print(e + "\n"); }
local big = {};
for (local i = 0; i < 1000; i++) big[i] <- i * 2;
for (local i = 0; i < 1000; i += 2) delete big[i];
local sum = 0;
foreach (key, v in big) sum += v;
print(big.len() + " " + sum + "\n");
print(typeof t + " " + (t.tostring().find("table") != null) + "\n");
// Integer keys: 0..n-1 filled in any order, holes, deletion, null values, float keys and iteration order.
local function dump(t) { local s = ""; foreach (k, v in t) s += k + "=" + v + " "; return s + "| " + t.len(); }
local intCases = [
    function() { local t = {}; for (local i = 0; i < 5; i++) t[i] <- i * 10; return dump(t); },
    function() { local t = {}; t[2] <- "c"; t[1] <- "b"; t.x <- "x"; t[0] <- "a"; return dump(t); },
    function() { local t = {}; for (local i = 0; i < 5; i++) t[i] <- i; delete t[2]; t[5] <- 5; return dump(t) + " " + (2 in t) + " " + (3 in t); },
    function() { local t = {}; for (local i = 0; i < 3; i++) t[i] <- i; delete t[2]; t[2] <- "again"; return dump(t); },
    function() { local t = {}; t[0] <- null; t[1] <- null; return dump(t) + " " + t.rawin(1) + " " + t.rawin(2); },
    function() { local t = {}; t[0] <- "int"; t[0.0] <- "float"; t[-1] <- "neg"; return dump(t) + " " + t[0] + " " + t[0.0]; },
    function() { local t = {}; for (local i = 0; i < 3; i++) t[i] <- i; local n = 0; foreach (k, v in t) { if (k < 3) t[k + 3] <- v; n++; } return n + " " + t.len(); },
    function() { local t = {}; t[0] <- 0; t[1] <- 1; local c = clone t; c[2] <- 2; t[0] = "changed"; return dump(c) + " " + t.keys().len() + " " + t.values()[0]; },
    function() { local t = {}; t[0] <- 1; t[1] <- 2; t.clear(); t[5] <- 5; return dump(t); },
    function() { local t = {}; t[0] <- 1; t[1] <- 2; return t.filter(@(k, v) v > 1).len() + " " + t.rawget(1) + " " + t.rawdelete(0) + " " + dump(t); },
];
foreach (i, c in intCases) print("int keys " + i + ": " + c() + "\n");
