// Literals, comments and escapes.
# hash comment
/* block
   comment */
print(123 + " " + 0x1F + " " + 0XfF + " " + 0777 + " " + 0 + "\n");
print('a' + " " + '\n' + " " + '\\' + " " + '\'' + " " + '\x41' + "\n");
print(1.5 + " " + 2.0 + " " + 1e3 + " " + 2.5e-2 + " " + 1.0E+2 + "\n");
print("tab[\t] quote[\"] backslash[\\] hex[\x41\x62]" + "\n");
print(@"verbatim \n ""quoted""" + "\n");
print(@"multi
line" + "\n");
print("nul:" + "a\0b".len() + "\n");
print(typeof 1 + " " + typeof 1.0 + " " + typeof "s" + " " + typeof null + " " + typeof true + "\n");
print(__LINE__ + "\n");
print(__FILE__ + "\n");
local a = 1; local b = 2
local c = a +
    b
print(c + "\n")
print(0x7FFFFFFFFFFFFFFF + " " + (0x7FFFFFFFFFFFFFFF + 1) + "\n");
print(-9223372036854775807 - 1 + "\n");
