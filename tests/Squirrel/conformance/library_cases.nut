// Standard library behaviours scripts rely on: each case prints its result or its error after its name.
local cases = [
    ["split keeps empty parts", @() split("a,,b", ",").len()],
    ["split skips empty parts", @() split("a,,b,", ",", true).len()],
    ["split of an empty string", @() split("", ",").len()],
    ["printf", @() printf("%d-%s|", 3, "x")],
    ["map with index", @() [10, 20].map(@(v, i) v + i)[1]],
    ["map without index", @() [10, 20].map(@(v) v * 2)[1]],
    ["apply with index", function() { local a = [10, 20]; a.apply(@(v, i) v * i); return a[1]; }],
    ["tointeger leading number", @() "12abc".tointeger()],
    ["tointeger sign", @() "-7x".tointeger()],
    ["tointeger base 16", @() "1F".tointeger(16)],
    ["tointeger no number", @() "abc".tointeger()],
    ["tointeger hex prefix", @() "0x1F".tointeger()],
    ["tointeger empty", @() "".tointeger()],
    ["tofloat leading number", @() "1.5x".tofloat()],
    ["tofloat exponent", @() "2e3".tofloat()],
    ["tofloat inf", @() "inf".tofloat()],
    ["tofloat nan", @() "nan".tofloat()],
    ["tofloat hex prefix", @() "0x10".tofloat()],
    ["sort float comparator", function() { local a = [3, 1, 2]; a.sort(@(x, y) (x - y) * 0.5); return a[0] + "" + a[1] + a[2]; }],
    ["sort bool comparator", function() { local a = [3, 1]; a.sort(@(x, y) x < y); return a; }],
    ["find empty in empty", @() "".find("")],
    ["find empty", @() "abc".find("")],
    ["find past the end", @() "abc".find("a", 10)],
    ["find from start", @() "abca".find("a", 1)],
    ["typeof stdout", @() typeof stdout],
    ["too few arguments", function() { local f = function(a, b) {}; f(1); }],
    ["too many arguments", function() { local f = function(a) {}; f(1, 2); }],
    ["too few with defaults", function() { local f = function(a, b, c = 1) {}; f(1); }],
    ["native argument count", @() "abc".slice()],
    ["native argument type", @() "abc".slice("x")],
    // len and append on arrays and strings run without a native frame; every other form keeps the full call.
    ["append returns the array", function() { local a = []; return a.append(1).push(2).append(a.len()).len(); }],
    ["append of itself", function() { local a = [1]; a.append(a); return a[1] == a; }],
    ["append argument count", @() [].append()],
    ["append too many", @() [].append(1, 2)],
    ["len of string, array, table", @() "abcd".len() + [1, 2].len() + {x = 1}.len()],
    ["len with an argument", @() [1].len(2)],
    ["len taken as a value", function() { local f = [1, 2, 3].len; return f.call([7]); }],
    ["len on a bound environment", function() { local e = [1, 2], f = [].len.bindenv(e); return f(); }],
    ["append taken as a value", function() { local a = [], f = a.append; f.call(a, 5); return a[0]; }],
];
foreach (c in cases)
{
    local r;
    try { r = c[1](); } catch (e) { r = "error: " + e; }
    print(c[0] + ": " + r + "\n");
}
