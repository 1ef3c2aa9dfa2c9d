function adder(k) { return function(x) { return x + k; }; }
local s = 0;
for (local i = 0; i < 1000000; i++) { local f = adder(i); s += f(1); }
local acc = 0;
local inc = function() { acc++; };
for (local i = 0; i < 2000000; i++) inc();
print(s + " " + acc + "\n");
