local add = function(a, b) { return a + b; }
return add(1, 2.5);
// café
