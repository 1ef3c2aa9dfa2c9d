// Costly or malformed library calls from a script: every one must end in an error or a result, never a hang.
local r = regexp("(a|aa)*(b|c{1,1000})*x");
try { r.match(format("%0256d", 0) + "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"); } catch (e) {}
try { format("%256.256f%256.256e%256.256g", 1e38, -1e-38, 3.4e38); } catch (e) {}
try { regexp("((((((((((((((((((((((((((((((((((((((((((((((((((a)))))))))))))))))))))))))))))))))))))))))))))))))"); } catch (e) {}
local b = blob(16);
try { b.readblob(0x7FFFFFFFFFFFFFFF); } catch (e) {}
try { b.seek(0x7FFFFFFFFFFFFFFF, 'c'); b.seek(-0x7FFFFFFFFFFFFFFF, 'e'); } catch (e) {}
try { b.resize(0x7FFFFFFFFFFFFFFF); } catch (e) {}
try { blob(1 << 40); } catch (e) {}
foreach (s in split(escape("\x00\xff\"\\"), "\\")) print(s);
