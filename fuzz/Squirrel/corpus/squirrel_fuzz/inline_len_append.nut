local a = [], s = "ab";
for (local i = 0; i < 5; i++) a.append(i).push(a.len() + s.len());
local f = a.len, g = [].append.bindenv(a);
g(f.call(a));
try { a.append(); } catch (e) {}
try { ({}).len(1); } catch (e) {}
return a.len();
