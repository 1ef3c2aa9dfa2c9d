// The command line may open files: write a script to the path given, read it back, then load and run it.
local path = vargv[0];
local f = file(path, "wb");
foreach (c in "return 6 * 7;") f.writen(c, 'b');
f.close();
try { f.tell(); } catch (e) print("closed: " + e + "\n");
local r = file(path, "rb");
local data = r.readblob(100);
print("read " + data.len() + " eos=" + r.eos() + "\n");
r.close();
// eos turns true once the last byte is read, so a byte loop ends without a failed read.
local bytes = 0, b = file(path, "rb");
while (!b.eos()) { b.readn('b'); bytes++; }
b.close();
print("bytes " + bytes + "\n");
print("loadfile " + loadfile(path)() + " dofile " + dofile(path) + "\n");
try { file(path, "rw"); } catch (e) print("mode: " + e + "\n");
rename(path, path + ".moved");
try { file(path, "rb"); } catch (e) print("moved: " + e + "\n");
remove(path + ".moved");
try { remove(path + ".moved"); } catch (e) print("gone: " + e + "\n");
print("system " + system("exit 3") + " getenv " + typeof getenv("PATH") + " " + getenv("NO_SUCH_VARIABLE_HERE") + "\n");
