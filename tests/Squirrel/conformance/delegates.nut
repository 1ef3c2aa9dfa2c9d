// Default delegates not covered elsewhere: closures, weak references, classes, instances, threads, generators.
local f = function() { return ::marker; };
local env = { marker = "from custom root" };
::marker <- "from real root";
print(f() + "\n");
f.setroot(env);
print(f() + " " + (f.getroot() == env) + "\n");
local add = function(a, b) { return a + b; };
print(add.pcall(null, 1, 2) + " " + add.pacall([null, 3, 4]) + "\n");
local t = {};
local w = t.weakref();
print((w.weakref() == w) + " " + (w.tostring().find("weakref") != null) + " " + (typeof w.ref()) + "\n");
class C { x = 1; }
C.newmember("y", 2, { note = "attr" }, false);
C.rawnewmember("z", 3, null, true);
print(C().y + " " + C.z + " " + C.getattributes("y").note + "\n");
local inst = C.instance();
print((inst.getclass() == C) + " " + inst.x + " " + (inst.tostring().find("instance") != null) + "\n");
local g = (function() { yield 1; })();
print(g.getstatus() + " " + (g.weakref().ref() == g) + " " + (g.tostring().find("generator") != null) + "\n");
local th = newthread(function() { suspend(1); });
print((th.tostring().find("thread") != null) + " " + (th.weakref().ref() == th) + "\n");
print(1.tostring() + " " + 1.5.tostring() + " " + true.tostring() + " " + "s".tostring() + "\n");
print((print.tostring().find("function") != null) + " " + (C.tostring().find("class") != null) + "\n");
print(C.rawin("x") + " " + C.rawget("x") + "\n");
// C has instances by now: rawset is accepted, and fields keep the defaults the instances were made with.
try { C.rawset("x", 10); print("rawset accepted\n"); } catch (e) { print(e + "\n"); }
print(C().x + "\n");
local benv = { v = "bound" };
local bound = function() { return this.v; }.bindenv(benv);
print(bound() + " " + bound.call({ v = "ignored" }) + "\n");
local nat = print.bindenv({});
print((typeof nat) + "\n");
