// Integers (64-bit), floats (32-bit), bools and their default delegate.
print(5.tofloat() + " " + 5.7.tointeger() + " " + (-5.7).tointeger() + " " + 65.tochar() + " " + 5.tostring() + "\n");
print(true.tointeger() + " " + false.tofloat() + " " + true.tostring() + "\n");
print((1.0 / 3).tostring() + " " + (2.0 * 1.5) + " " + 1e10 + " " + 1.5e-5 + "\n");
print((3 / 2) + " " + (3.0 / 2) + " " + (3 / 2.0) + " " + (-3 / 2) + "\n");
print((9223372036854775807 + 1) + " " + (-9223372036854775807 - 2) + "\n");
print((123456789 * 1000000000) + "\n");
print((0.1 + 0.2 == 0.3) + " " + (1 == 1.0) + " " + (typeof (1 + 1.0)) + "\n");
print(16777216.0 + 1.0 == 16777216.0 ? "float32\n" : "double\n");
print((10 % 3) + " " + (-10 % 3) + " " + (10 % -3) + " " + (5.5 % 2) + "\n");
local i = 0;
i += 1.5;
print(typeof i + " " + i + "\n");
print(1 <=> 1.5);
print("\n");
