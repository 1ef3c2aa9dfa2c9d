// Blobs: byte access, growth, the stream methods with every number kind, byte-order helpers.
local b = blob(3);
print(typeof b + " len=" + b.len() + " tell=" + b.tell() + " eos=" + b.eos() + " bytes=" + b[0] + b[1] + b[2] + "\n");
print((b instanceof blob) + "\n");

// Writing past the end grows the blob; reading back every kind restores the values.
local kinds = [[-5, 'c'], [200, 'b'], [-300, 's'], [65000, 'w'], [-70000, 'i'], [0x123456789AB, 'l'], [1.5, 'f'],
    [0.25, 'd']];
local w = blob();
foreach (k in kinds) w.writen(k[0], k[1]);
print("written " + w.len() + " tell=" + w.tell() + " eos=" + w.eos() + "\n");
w.seek(0);
foreach (k in kinds) print(w.readn(k[1]) + " ");
print("\n");
// Integer kinds keep the low bytes.
local t = blob(); t.writen(0x1FF, 'b'); t.writen(-1, 'w'); t.seek(0);
print(t.readn('b') + " " + t.readn('w') + "\n");

// seek origins and their bounds; reading past the end is an error.
print(w.seek(2) + " " + w.tell() + " " + w.seek(-1, 'e') + " " + w.tell() + " " + w.seek(-1, 'c') + " " + w.tell() + "\n");
print(w.seek(-1) + " " + w.seek(1, 'e') + " " + w.tell() + "\n");
try { w.seek(0, 'x'); } catch (e) print(e + "\n");
w.seek(0, 'e');
try { w.readn('i'); } catch (e) print(e + "\n");
try { w.readn('q'); } catch (e) print(e + "\n");
try { w.writen(1, 'z'); } catch (e) print(e + "\n");

// readblob / writeblob.
local src = blob();
foreach (c in "hello") src.writen(c, 'b');
src.seek(1);
local part = src.readblob(3);
print(typeof part + " " + part.len() + " " + part[0].tochar() + part[2].tochar() + " src.tell=" + src.tell() + "\n");
local rest = src.readblob(100);
print("short read " + rest.len() + "\n");
try { src.readblob(1); } catch (e) print(e + "\n");
try { src.readblob(0); } catch (e) print(e + "\n");
local dst = blob(); dst.writeblob(part); dst.writeblob(part);
print("writeblob " + dst.len() + "\n");
try { dst.writeblob("text"); } catch (e) print(e + "\n");

// Indexing, iteration, clone and resize.
b[0] = 0x141; b[2] = 255;
local seen = "";
foreach (i, v in b) seen += i + ":" + v + " ";
print(seen + "\n");
try { b[3] = 1; } catch (e) print(e + "\n");
try { print(b[-1]); } catch (e) print(e + "\n");
try { print(b.nosuchmember); } catch (e) print(e + "\n");
local c = clone b;
c[0] = 7;
print(b[0] + " " + c[0] + " " + c.len() + "\n");
b.resize(5); print(b.len() + " " + b[4] + "\n");
b.seek(0, 'e'); b.resize(1); print(b.len() + " tell=" + b.tell() + "\n");
try { b.resize(-1); } catch (e) print(e + "\n");
try { blob(-1); } catch (e) print(e + "\n");
// Sizes past the cap are refused before any memory is touched.
try { blob(1 << 40); } catch (e) print(e + "\n");
try { b.resize(0x7FFFFFFFFFFFFFFF); } catch (e) print(e + "\n");

// swap2 / swap4 reverse whole groups only.
local s = blob();
foreach (v in [1, 2, 3, 4, 5, 6]) s.writen(v, 'b');
s.swap2(); foreach (v in s) print(v); print("\n");
s.swap4(); foreach (v in s) print(v); print("\n");

// Globals.
print(castf2i(1.0) + " " + casti2f(0x40490FDB) + " " + swap2(0x1234) + " " + swap4(0x12345678) + " " +
    castf2i(swapfloat(casti2f(0x0000803F))) + "\n");

// Stream methods refuse foreign or unconstructed objects.
try { blob.instance().len(); } catch (e) print(e + "\n");
try { blob.len.call({}); } catch (e) print(e + "\n");
class Sized extends blob { constructor() { base.constructor(2); } }
local d = Sized();
d.writen(0x0102, 'w');
print(typeof d + " " + d.len() + " " + (d instanceof blob) + "\n");
// Constructors and _cloned only give a native object to a bare instance of their own class.
try { blob.constructor.call(d, 4); } catch (e) print(e + "\n");
local orphanFile = stdout.getclass().instance();
local orphanRegexp = regexp.instance();
try { blob.constructor.call(orphanFile, 4); } catch (e) print(e + "\n");
try { blob._cloned.call(orphanRegexp, d); } catch (e) print(e + "\n");
try { blob._cloned.call(d, d); } catch (e) print(e + "\n");
try { regexp.constructor.call(blob.instance(), "a"); } catch (e) print(e + "\n");
try { regexp.constructor.call(regexp("a"), "b"); } catch (e) print(e + "\n");
try { orphanFile.close(); } catch (e) print(e + "\n");
try { orphanRegexp.match("a"); } catch (e) print(e + "\n");
// Float sizes beyond the integer range count as the nearest end of it; NaN counts as 0.
try { blob(1e38); } catch (e) print(e + "\n");
try { blob(-1e38); } catch (e) print(e + "\n");
try { blob(3).resize(1e30); } catch (e) print(e + "\n");
print(blob(0.0 * (1e38 * 1e38)).len() + " " + (1e38).tointeger() + " " + (-1e38).tointeger() + "\n");
