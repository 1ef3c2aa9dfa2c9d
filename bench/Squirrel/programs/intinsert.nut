// Integer keys inserted into fresh tables, densely and sparsely.
local s = 0;
for (local r = 0; r < 20; r++)
{
    local t = {};
    for (local i = 0; i < 20000; i++) t[i] <- i;
    local u = {};
    for (local i = 0; i < 20000; i++) u[i * 7919] <- i;
    s += t.len() + u.len();
}
print(s + "\n");
