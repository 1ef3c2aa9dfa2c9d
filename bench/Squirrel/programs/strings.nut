local total = 0;
for (local r = 0; r < 20; r++)
{
    local s = "";
    for (local i = 0; i < 3000; i++) s += "ab" + i;
    total += s.len();
}
local parts = 0;
for (local i = 0; i < 300000; i++) parts += ("x" + i + "y").len();
print(total + " " + parts + "\n");
