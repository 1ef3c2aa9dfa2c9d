function ack(m, n)
{
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}
local r = 0;
for (local i = 0; i < 20; i++) r = ack(2, 400) + ack(3, 5);
print(r + "\n");
