// math, system (the parts every environment gets), string helpers and the file objects.
print(sqrt(16) + " " + sin(0) + " " + cos(0) + " " + asin(1) + " " + acos(1) + " " + log(1) + " " + log10(1000) + " " +
    tan(0) + " " + atan(1) + " " + atan2(1, 1) + " " + pow(2, 10) + " " + exp(0) + "\n");
print(floor(2.7) + " " + floor(-2.5) + " " + ceil(2.1) + " " + ceil(-2.5) + " " + fabs(-3) + " " + typeof fabs(-3) + "\n");
print(abs(-5) + " " + abs(5) + " " + typeof abs(-5.5) + " " + abs(-9223372036854775807 - 1) + "\n");
print(RAND_MAX + " " + typeof PI + " " + PI + " " + (PI == 3.14159265) + "\n");
srand(42);
local first = [];
for (local i = 0; i < 5; ++i) first.append(rand());
srand(42);
local same = true, inRange = true;
foreach (v in first) { same = same && rand() == v; }
for (local i = 0; i < 1000; ++i) { local r = rand(); inRange = inRange && r >= 0 && r <= RAND_MAX; }
print("rand repeatable=" + same + " in range=" + inRange + "\n");
try { sqrt("x"); } catch (e) print(e + "\n");

local d = date(86400 * 365 + 3600 * 5 + 61, 'u');
print(d.year + "-" + d.month + "-" + d.day + " " + d.hour + ":" + d.min + ":" + d.sec + " wday=" + d.wday +
    " yday=" + d.yday + "\n");
print(typeof date().year + " " + typeof time() + " " + typeof clock() + " " + (clock() >= 0) + "\n");
try { date(0, 'x'); } catch (e) print(e + "\n");
// Host access is registered separately and is absent here.
foreach (name in ["getenv", "system", "remove", "rename", "file", "dofile", "loadfile"])
    print(name + (name in getroottable() ? " present" : " absent") + " ");
print("\n");

print("[" + strip(" \t a b \n") + "][" + lstrip("  a ") + "][" + rstrip(" a  ") + "][" + strip("   ") + "]\n");
foreach (parts in [split("a,b,,c", ","), split(" one  two three ", " "), split("x;y,z", ";,"), split("", ","),
    split("abc", "")])
{
    local s = parts.len() + ":";
    foreach (p in parts) s += "<" + p + ">";
    print(s + "\n");
}
print(escape("tab\there \"q\" 'a' back\\slash nl\n bell\a zero\x00 hi\x7f\xff") + "\n");
print(startswith("squirrel", "squ") + " " + startswith("sq", "squ") + " " + startswith("x", "") + " " +
    endswith("squirrel", "rel") + " " + endswith("l", "rel") + "\n");

print(typeof stdout + " " + (stdout.getclass() == stderr.getclass()) + " " + ("close" in stdout) + "\n");
// The file class offers no way to open a path, and objects it makes without a file are inert.
local orphan = stdout.getclass().instance();
try { orphan.writen(1, 'b'); } catch (e) print(e + "\n");
local made = stdout.getclass()("/etc/passwd", "r");
try { made.readn('b'); } catch (e) print(e + "\n");
