// Exceptions: throw of any value, nested try, rethrow, error handler, stack information.
try { throw "str"; } catch (e) { print(typeof e + " " + e + "\n"); }
try { throw 42; } catch (e) { print(typeof e + " " + e + "\n"); }
try { throw { code = 7 }; } catch (e) { print("table code " + e.code + "\n"); }
class MyError { msg = null; constructor(m) { msg = m; } }
try { throw MyError("custom"); } catch (e) { print((e instanceof MyError) + " " + e.msg + "\n"); }
try { try { throw "inner"; } catch (e) { throw "outer(" + e + ")"; } } catch (e) { print(e + "\n"); }
function thrower(n) { if (n == 0) throw "deep"; return thrower(n - 1); }
try { thrower(50); } catch (e) { print("from depth: " + e + "\n"); }
local finallyLike = "";
for (local i = 0; i < 3; i++) { try { if (i == 1) throw "skip"; finallyLike += i; } catch (e) { finallyLike += "x"; continue; } finallyLike += "."; }
print(finallyLike + "\n");
function inLoop() { while (true) { try { return "returned from try"; } catch (e) {} } }
print(inLoop() + "\n");
try { local a = null; a.b; } catch (e) { print(e + "\n"); }
try { local a = null; a.b = 1; } catch (e) { print(e + "\n"); }
try { undefinedVariable; } catch (e) { print(e + "\n"); }
try { undefinedVariable = 1; } catch (e) { print(e + "\n"); }
try { assert(false); } catch (e) { print(e + "\n"); }
try { assert(1 == 2, "custom assert"); } catch (e) { print(e + "\n"); }
try { compilestring("local x = ;", "snippet")(); } catch (e) { print(e + "\n"); }
try { compilestring("foo(", "snippet2"); } catch (e) { print(e + "\n"); }
try { [].append(); } catch (e) { print(e + "\n"); }
try { "x".slice("a"); } catch (e) { print(e + "\n"); }
local handled = [];
seterrorhandler(function(err) {
    local info = getstackinfos(2);
    handled.append(err + " in " + info.func + " line " + info.line);
});
local th = newthread(function() { local v = 1; throw "unhandled in thread"; });
try { th.call(); } catch (e) { print("caller sees " + e + "\n"); }
print(handled.len() + " " + handled[0] + "\n");
function where() { return getstackinfos(2); }
function caller() { local localVar = 5; local info = where(); return info; } // no tail call: the frame stays
local si = caller();
print(si.func + " " + si.src + " " + si.line + " " + si.locals.localVar + "\n");
print(getstackinfos(100) + "\n");
throw "final uncaught";
