// Threads: newthread, call, suspend, wakeup, wakeupthrow, getstatus.
function worker(a, b)
{
    print("start " + a + " " + b + "\n");
    local got = suspend("first");
    print("got " + got + "\n");
    got = suspend("second");
    print("got " + got + "\n");
    return "finished";
}
local t = newthread(worker);
print(typeof t + " " + t.getstatus() + "\n");
print(t.call("x", "y") + " " + t.getstatus() + "\n");
print(t.wakeup(1) + " " + t.getstatus() + "\n");
print(t.wakeup(2) + " " + t.getstatus() + "\n");
try { t.wakeup(3); } catch (e) { print(e + "\n"); }
local catcher = newthread(function() {
    try { suspend("waiting"); } catch (e) { print("thread caught " + e + "\n"); }
    return "after catch";
});
print(catcher.call() + "\n");
print(catcher.wakeupthrow("oops") + "\n");
local failing = newthread(function() { suspend(1); throw "thread error"; });
failing.call();
try { failing.wakeup(); } catch (e) { print("propagated " + e + "\n"); }
print(failing.getstatus() + "\n");
try { suspend(); } catch (e) { print(e + "\n"); }
local deep = newthread(function() { local arr = [3, 1, 2]; arr.sort(function(a, b) { suspend(0); return a <=> b; }); });
try { deep.call(); } catch (e) { print(e + "\n"); }
local gen = newthread(function(n) { for (local i = 0; i < n; i++) suspend(i * i); return "done"; });
local results = [gen.call(4)];
while (gen.getstatus() == "suspended") results.append(gen.wakeup());
print(results.len() + " " + results[3] + " " + results[4] + "\n");
local info = newthread(function() { suspend(); });
info.call();
print((info.getstackinfos(0) != null) + "\n");
info.wakeup();
