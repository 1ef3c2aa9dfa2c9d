// Strings built by repeated concatenation of short pieces.
local total = 0;
for (local r = 0; r < 200; r++)
{
    local s = "";
    for (local i = 0; i < 2000; i++) s += "x";
    local t = "";
    for (local i = 0; i < 500; i++) t = t + "ab" + "cd";
    total += s.len() + t.len();
}
print(total + "\n");
