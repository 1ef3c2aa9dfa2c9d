// Strings and the string default delegate.
local s = "Hello, World";
print(s.len() + " " + s[0] + " " + s[s.len() - 1].tochar() + "\n");
print(s.slice(7) + "|" + s.slice(0, 5) + "|" + s.slice(-5) + "|" + s.slice(-5, -1) + "\n");
print(s.find("o") + " " + s.find("o", 5) + " " + s.find("xyz") + " " + s.find("") + "\n");
print(s.tolower() + " " + s.toupper() + "\n");
print("42".tointeger() + 1 + " " + "ff".tointeger(16) + " " + "3.5".tofloat() * 2 + " " + "12abc".tointeger() + "\n");
print("10".tofloat() + " " + "-7".tointeger() + " " + "x".tostring() + "\n");
print(("a" + "b" + "c") + " " + ("abc" == "a" + "bc") + "\n");
local built = "";
for (local i = 0; i < 5; i++) built += i;
print(built + " " + built.len() + "\n");
foreach (c in "ab") print(c + " ");
print("\n");
try { s.slice(20); } catch (e) { print(e + "\n"); }
try { s[99]; } catch (e) { print(e + "\n"); }
print(typeof s.weakref() + "\n");
print(65.tochar() + 97.tochar() + "\n");
