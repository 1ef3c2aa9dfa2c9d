// Language behaviours scripts rely on, one case per line: each source is compiled and run, and its result or its
// error is printed after the case name.
local function repeat(s, n) { local r = ""; for (local i = 0; i < n; i++) r += s; return r; }
local cases = [
    ["body is one statement", "function f(x) return x * 2; return f(21);"],
    ["body is an if", "function f(x) if (x) return 1; else return 2; return f(0);"],
    ["constructor defined outside", "class T { v = null } function T::constructor(x) { v = x } return T(7).v;"],
    ["method defined outside", "class T { v = 3 } function T::get() { return v } return T().get();"],
    ["comma in parentheses", "local c = (1, 2); return c;"],
    ["comma in return", "return 1, 2;"],
    ["comma evaluates left side", "local n = 0; local c = (n++, n++, n); return c;"],
    ["tail call of 100000", "function loop(n, a) { if (n == 0) return a; return loop(n - 1, a + n); } return loop(100000, 0);"],
    ["tail call keeps captured values", "function f(n, acc) { acc.append(@() n); if (n == 0) return acc; return f(n - 1, acc); } local a = f(3, []); return a[0]() + \" \" + a[3]();"],
    ["tail call through a method", "local o = { function down(n) { if (n == 0) return \"done\"; return this.down(n - 1); } }; return o.down(50000);"],
    ["no tail call inside try", "function f(n) { try { return n == 0 ? 0 : f(n - 1); } catch (e) { return e; } } return f(100);"],
    ["recursion 10000 deep", "function r(n) { return n == 0 ? 0 : 1 + r(n - 1); } return r(10000);"],
    ["recursion 20000 deep", "function r(n) { return n == 0 ? 0 : 1 + r(n - 1); } return r(20000);"],
    ["recursion 100000 deep", "function r(n) { return n == 0 ? 0 : 1 + r(n - 1); } return r(100000);"],
    ["runaway recursion", "function r(n) { return 1 + r(n + 1); } return r(0);"],
    ["float 5.", "return 5. + 0.5;"],
    ["float 1.e2", "return 1.e2;"],
    ["integer member stays", "return 5.tostring() + \"!\";"],
    ["escape u", "local s = \"\\u0041\\u00e9\"; return s.len() + s.slice(0, 1);"],
    ["escape U", "return \"\\U00000041\" + \"\\U0001F600\".len();"],
    ["escape u bytes", "local s = \"\\u20ac\"; return (s[0] & 0xFF) + \",\" + (s[1] & 0xFF) + \",\" + (s[2] & 0xFF);"],
    ["string index -1", "return \"abc\"[-1];"],
    ["string index -3", "return \"abc\"[-3];"],
    ["string index 5", "return \"abc\"[5];"],
    ["string index -4", "return \"abc\"[-4];"],
    ["in skips delegates", "return (\"y\" in {}.setdelegate({y = 1}));"],
    ["in sees own slot", "local t = {y = null}; return \"y\" in t;"],
    ["in skips default methods", "return (\"len\" in []) + \" \" + (0 in [5]);"],
    ["set reaches delegate slot", "local d = {k = 1}; local t = {}.setdelegate(d); t.k = 5; return d.k + \" \" + t.rawin(\"k\");"],
    ["set on delegate slot skips _set", "local n = 0; local d = {k = 1, _set = function(k, v) { n++; }}; local t = {}.setdelegate(d); t.k = 5; return d.k + \" \" + n;"],
    ["set of unknown key calls _set", "local seen = null; local t = {}.setdelegate({_set = function(k, v) { seen = k + v; }}); t.q = 1; return seen;"],
    ["_set writing its own key", "local t = {}.setdelegate({_set = function(k, v) { this[k] = v; }}); t.x = 3; return t.x;"],
    ["_set re-entered for this[key]", "local n = 0; local t = {}.setdelegate({_set = function(k, v) { n++; if (n < 4) this[k] = v; }}); t.x = 3; return n;"],
    ["_set re-entered on an instance", "local n = 0; class C { function _set(k, v) { n++; if (n < 4) this[k] = v; } } C().y = 1; return n;"],
    ["_set creating its own key", "local t = {}.setdelegate({_set = function(k, v) { this.rawset(k, v); }}); t.x = 3; return t.x;"],
    ["enum own counter", "enum E { A, B = 5, C } return E.A + \" \" + E.B + \" \" + E.C;"],
    ["enum string values", "enum E { A = \"a\", B, C = 9, D } return E.B + \" \" + E.D;"],
    ["null below integer", "return (null < 1) + \" \" + (1 > null) + \" \" + (null <=> \"a\");"],
    ["sort with nulls", "local a = [3, null, 1, null]; a.sort(); return a[0] + \" \" + a[1] + \" \" + a[2] + \" \" + a[3];"],
    ["static is read-only", "class C { static s = 1 } C.s = 2; return C.s;"],
    ["static table contents change", "class C { static s = {n = 1} } C.s.n = 2; return C.s.n;"],
    ["member set before instances", "class C { x = 1 } C.x = 2; return C().x;"],
    ["member set after an instance", "class C { x = 1 } local i = C(); C.x = 2; return C().x;"],
    ["rawset after an instance", "class C { x = 1 } local i = C(); C.rawset(\"x\", 2); return C().x;"],
    ["rawset of a method after an instance", "class C { x = 1; function f() { return 1; } } local i = C(); C.rawset(\"f\", function() { return 2; }); return i.f() + \" \" + C.rawget(\"f\")() + \" \" + C.rawget(\"x\");"],
    ["rawset adds a method after an instance", "class C { } local i = C(); C.rawset(\"g\", @() 7); return i.g();"],
    ["rawset adds a field before instances", "class C { } C.rawset(\"y\", 5); return C().y + \" \" + C.rawget(\"y\");"],
    ["method replaced on an instance", "class C { function f() { return 1; } } local i = C(); i.f = 5; return i.f();"],
    ["weakref in a table slot", "local a = [1, 2]; local t = {w = a.weakref()}; return t.w.len();"],
    ["weakref in an array slot", "local a = [1, 2]; local t = [a.weakref()]; return typeof t[0];"],
    ["weakref in an instance slot", "class C { w = null } local a = {}; local c = C(); c.w = a.weakref(); return typeof c.w;"],
    ["weakref read in foreach", "local a = {}; local t = [a.weakref()]; foreach (v in t) return typeof v;"],
    ["dead weakref reads null", "local t = {w = {}.weakref()}; return t.w;"],
    ["_tostring returning a number", "class C { function _tostring() { return 5; } } return (\"\" + C()).slice(0, 10);"],
    ["1000 parentheses", "return " + repeat("(", 1000) + "1" + repeat(")", 1000) + ";"],
    ["parentheses past the limit", "return " + repeat("(", 5000) + "1" + repeat(")", 5000) + ";"],
    ["anonymous function name", "return (function(){}).getinfos().name;"],
    ["lambda name", "return (@() 1).getinfos().name;"],
    ["named function name", "function g() {} return g.getinfos().name;"],
];
foreach (c in cases)
{
    local r;
    try { r = compilestring(c[1], "case")(); } catch (e) { r = "error: " + e; }
    print(c[0] + ": " + r + "\n");
}
// A delegate chain 1000 tables long is walked for reads and writes.
local t = {v = 1};
for (local i = 0; i < 1000; i++) t = {}.setdelegate(t);
t.v = 2;
print("delegate chain: " + t.v + " " + t.rawin("v") + "\n");
