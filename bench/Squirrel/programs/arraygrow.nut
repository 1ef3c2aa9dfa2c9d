// Many arrays grown one element at a time, by append, push and resize.
local s = 0;
for (local r = 0; r < 200; r++)
{
    local a = [];
    for (local i = 0; i < 5000; i++) a.append(i);
    local b = [];
    for (local i = 0; i < 5000; i++) b.push(i);
    local c = [];
    for (local i = 1; i <= 500; i++) c.resize(i, i);
    s += a.len() + b.len() + c.len();
}
print(s + "\n");
