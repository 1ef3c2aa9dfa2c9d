// Every metamethod, on tables (through delegates) and on class instances.
class Vec
{
    x = 0; y = 0;
    constructor(a, b) { x = a; y = b; }
    function _add(o) { return Vec(x + o.x, y + o.y); }
    function _sub(o) { return Vec(x - o.x, y - o.y); }
    function _mul(k) { return Vec(x * k, y * k); }
    function _div(k) { return Vec(x / k, y / k); }
    function _modulo(k) { return Vec(x % k, y % k); }
    function _unm() { return Vec(-x, -y); }
    function _cmp(o) { return (x + y) <=> (o.x + o.y); }
    function _tostring() { return "Vec(" + x + "," + y + ")"; }
    function _typeof() { return "Vec"; }
    function _cloned(orig) { x = orig.x * 100; }
}
local v = Vec(6, 8);
print((v + Vec(1, 1)) + " " + (v - Vec(1, 1)) + " " + (v * 2) + " " + (v / 2) + " " + (v % 5) + " " + (-v) + "\n");
print((Vec(1, 1) < Vec(2, 2)) + " " + (Vec(3, 3) >= Vec(2, 2)) + " " + (Vec(1, 2) <=> Vec(2, 1)) + "\n");
print(typeof v + " " + v.tostring() + " " + (clone v).x + "\n");
class Dyn
{
    store = null;
    constructor() { store = {}; }
    function _get(k) { if (k in store) return store[k]; throw null; }
    function _set(k, val) { store[k] <- val; }
    function _call(self, a, b) { return a * b; }
    function _nexti(prev) { if (prev == null) return "first"; if (prev == "first") return "second"; return null; }
}
local d = Dyn();
d.foo = 5;
print(d.foo + " " + d(6, 7) + "\n");
try { print(d.missing); } catch (e) { print(e + "\n"); }
d.first = 1; d.second = 2;
foreach (k, val in d) { print(k + "=" + val + " "); }
print("\n");
local log = [];
local proxy = {
    _newslot = function(k, v) { log.append("newslot " + k); rawset(k, v); },
    _delslot = function(k) { log.append("delslot " + k); rawdelete(k); },
    _get = function(k) { return "default-" + k; },
    _set = function(k, v) { log.append("set " + k); }
};
local t = {}.setdelegate(proxy);
t.a <- 1;
t.b = 2;
delete t.a;
print(t.zzz + " " + log.len() + " " + log[0] + "," + log[1] + "," + log[2] + "\n");
local tcall = { _call = function(self, x) { return "called " + x; } };
local callable = {}.setdelegate(tcall);
print(callable(3) + "\n");
local tadd = { _add = function(o) { return "tadd"; }, _typeof = function() { return "custom"; }, _tostring = function() { return "T!"; } };
local tt = {}.setdelegate(tadd);
print((tt + 1) + " " + typeof tt + " " + tt + "\n");
local tcl = { _cloned = function(orig) { this.copied <- true; } };
local orig = {}.setdelegate(tcl);
print((clone orig).copied + "\n");
class Base
{
    static subclasses = [];
    function _inherited(attrs) { Base.subclasses.append(this); }
    function _newmember(key, value, attrs, isstatic) { rawnewmember(key, value, attrs, isstatic); ::newmembers.append(key); }
}
::newmembers <- [];
class Sub1 extends Base { m = 1; function f() {} }
class Sub2 extends Base {}
print(Base.subclasses.len() + " " + (Base.subclasses[0] == Sub1) + " " + newmembers.len() + " " + newmembers[0] + newmembers[1] + "\n");
print(Sub1().m + "\n");
