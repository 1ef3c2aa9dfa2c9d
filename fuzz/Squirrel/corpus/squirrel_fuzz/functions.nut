// Functions, closures, free variables, default parameters, varargs, lambdas, environments.
function add(a, b) { return a + b; }
print(add(2, 3) + "\n");
local function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
print(fact(20) + "\n");
function counter()
{
    local c = 0;
    return { inc = function() { return ++c; }, get = function() { return c; } };
}
local c1 = counter(), c2 = counter();
c1.inc(); c1.inc(); c2.inc();
print(c1.get() + " " + c2.get() + "\n");
local shared = 1;
local readShared = function() { return shared; };
shared = 42;
print(readShared() + "\n");
local setShared = function(v) { shared = v; };
setShared(7);
print(shared + "\n");
local fns = [];
for (local i = 0; i < 3; i++) { local j = i; fns.append(function() { return j; }); }
print(fns[0]() + " " + fns[1]() + " " + fns[2]() + "\n");
function defaults(a, b = 2, c = "x") { return a + "," + b + "," + c; }
print(defaults(1) + " " + defaults(1, 5) + " " + defaults(1, 5, 6) + "\n");
function va(first, ...) { local s = first; foreach (v in vargv) s += v; return s + "/" + vargv.len(); }
print(va(1) + " " + va(1, 2, 3) + "\n");
local sq = @(x) x * x;
print(sq(9) + " " + [1, 2, 3].map(@(v) v + 1)[2] + "\n");
local obj = { val = 10, get = function() { return this.val; } };
print(obj.get() + "\n");
local other = { val = 20 };
print(obj.get.call(other) + " " + obj.get.acall([other]) + "\n");
local bound = obj.get.bindenv(other);
print(bound() + "\n");
print(rawcall(obj.get, { val = 30 }) + "\n");
function noret() {}
print(noret() + "\n");
function nested()
{
    local x = 1;
    local f = function() { local g = function() { return ++x; }; return g(); };
    f(); f();
    return x;
}
print(nested() + "\n");
local info = defaults.getinfos();
print(info.name + " " + info.parameters.len() + " " + info.defparams.len() + " " + info.native + "\n");
print(print.getinfos().native + "\n");
try { add(1); } catch (e) { print(e + "\n"); }
try { add(1, 2, 3); } catch (e) { print(e + "\n"); }
try { local n = null; n(); } catch (e) { print(e + "\n"); }
function recurse(n) { return n == 0 ? 0 : 1 + recurse(n - 1); }
print(recurse(5000) + "\n");
::globalFn <- function() { return "global"; };
print(globalFn() + " " + ::globalFn() + "\n");
local T = { function method() { return "m"; } };
print(T.method() + "\n");
function T::path() { return "path"; }
print(T.path() + "\n");
print(callee != null ? "callee ok\n" : "no\n");
local self = function() { return callee(); };
print((self() == self) + "\n");
