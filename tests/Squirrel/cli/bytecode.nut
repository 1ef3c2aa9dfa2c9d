// writeclosuretofile saves a compiled script; loadfile and dofile read it back and run it like the source.
local path = vargv[0];
local src = "local function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }\n" +
    "class P { x = 0; constructor(v) { x = v; } function twice() { return x * 2; } }\n" +
    "local gen = function() { for (local i = 0; i < 3; i++) yield i; };\n" +
    "local s = 0; foreach (v in gen()) s += v;\n" +
    "local t = {a = 1.5, b = \"str\", c = [true, null]};\n" +
    "try { throw \"caught\"; } catch (e) { t.e <- e; }\n" +
    "return fact(10) + \" \" + P(21).twice() + \" \" + s + \" \" + t.a + t.b + t.c.len() + t.e + \" \" + vargv.len();";
writeclosuretofile(path, compilestring(src, "saved"));
print("loadfile " + loadfile(path)(1, 2) + "\n");
print("dofile " + dofile(path) + "\n");
// The saved function keeps its name, source name and line numbers.
writeclosuretofile(path, compilestring("local x = 1;\nlocal i = getstackinfos(1); return i.src + \":\" + i.line + \" \" + i.func;", "lines"));
print("infos " + dofile(path) + "\n");
// What cannot be saved.
local n = 1;
try { writeclosuretofile(path, function() { return n; }); } catch (e) print("outer: " + e + "\n");
try { writeclosuretofile(path, function(a = 1) { return a; }); } catch (e) print("defaults: " + e + "\n");
try { writeclosuretofile(path, print); } catch (e) print("native: " + e + "\n");
// A damaged file is refused with an error: cut short, or with a bad byte.
writeclosuretofile(path, compilestring("return 6 * 7;"));
local f = file(path, "rb");
local data = f.readblob(f.len());
f.close();
local w = file(path, "wb");
w.writeblob(data.readblob(data.len() - 3));
w.close();
try { loadfile(path); } catch (e) print("short: " + e + "\n");
data.seek(0);
w = file(path, "wb");
w.writeblob(data);
w.writen(0, 'b');
w.close();
try { loadfile(path); } catch (e) print("long: " + e + "\n");
remove(path);
