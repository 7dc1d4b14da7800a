class A { other = null; fn = null; }
local a = A(); local b = A(); a.other = b; b.other = a;
local t = {}; t.t <- t; t.arr <- [t, a];
a.fn = function(x) { return x }.bindenv(t);
local gf = function(me) { yield me; yield 2 };
local g = gf(t);
t.gen <- g; resume g;
local c = class { static s = null }; c.s = c;
local d = {}; local e = {back = d}; d = delegate e : d; e.back = d;
local w = {}; w.wr <- w.weakref(); w.self <- w;
return {k = 1}
