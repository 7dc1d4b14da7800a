local t = { a = 1, b = [0.5, "x", null] };
local s = 0;
for (local i = 0; i < 10; i++) { if (i % 2) continue; s += i; }
while (s > 0) { s -= 3; }
switch (s) { case 0: return t.a; default: return t.b[1]; }
