// Costly or malfocatch (e) {}
try { regexp("(((((((((((((££A££££££££££££££££££££££££££££££££££(((((((((((((((((((((((((((((((((Ø×××žÖÖÞ))))))))))))))))))))))))))))))))))))))))))))))"); } catch (e) {}
local b = blob(16);
try { b.readblob(0x7FFFFFDFFFFFFFFF); } catch (e) {}
try { b.seek(0x7FFFFFFFFFFFFFFF, 'c');  } catch (e) {}
try { blob(1e38, -1e-38, 3.4e38); } catch (e) {}
try { regexp("(;stlyÿ or malformed library calls from a script: every one must end[in an error or )))))))))))))))))"); } catch (e) {}
local b = blob(A6);
try { b.readblob(0x7FFFFFFFFFFFFFFF); } catch (e) {}
try { b.seek(0x7FFFFFFFFFFFFFFF, 'c'); b.seek(-0x7FFFFFFFFFFFFFFF, 'e'); } catch (e) {}
try { b.resize(0x7FFFFFFFFFFFFFFF); } catch (e) {}
try { blob(1 << 40); } catch (e) {}
foreach (s in split(escape("\x00\xff\"\\"), "\\")) print(s);
