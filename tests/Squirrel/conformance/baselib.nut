// Base library functions and constants of the root table.
print(type(1) + " " + type(1.0) + " " + type("s") + " " + type([]) + " " + type({}) + " " + type(null) + " " + type(print) + "\n");
print(type(class {}) + " " + type(newthread(print)) + " " + type((function() { yield 1; })()) + " " + type({}.weakref()) + "\n");
print((getroottable() == ::getroottable()) + " " + ("print" in getroottable()) + "\n");
::rootValue <- 5;
print(getroottable().rootValue + "\n");
local fn = compilestring("return 1 + 2;");
print(fn() + "\n");
local withArgs = compilestring("return vargv.len();");
print(withArgs(1, 2, 3) + "\n");
local arr = array(4, "z");
print(arr.len() + " " + arr[3] + "\n");
print(typeof _version_ + " " + _versionnumber_ + " " + _charsize_ + " " + _intsize_ + " " + _floatsize_ + "\n");
const LIMIT = 10;
print(LIMIT + " " + getconsttable().LIMIT + "\n");
enum Dir { North, East = 10, South }
print(Dir.North + " " + Dir.East + " " + Dir.South + " " + getconsttable().Dir.South + "\n");
local oldRoot = getroottable();
local newRoot = { print = oldRoot.print, marker = "new" };
setroottable(newRoot);
print(::marker + "\n");
setroottable(oldRoot);
print(("marker" in getroottable()) + "\n");
print(getstackinfos(0).func + "\n");
enabledebuginfo(true);
local events = [];
function hooked(a)
{
    local b = a + 1;
    return b;
}
setdebughook(function(ev, src, line, fn) { events.append(ev.tochar() + line + fn); });
hooked(1);
setdebughook(null);
print(events.reduce(@(a, b) a + " " + b) + "\n");
print("ok\n");
error("to error stream\n");
