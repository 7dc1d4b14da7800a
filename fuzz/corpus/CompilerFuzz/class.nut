class Door {
    open = false;
    name = "door";
    function Toggle() { open = !open; return open; }
}
local d = Door();
foreach (i, c in [1, 2, 3]) { d.Toggle(); }
return d.name + ":" + d.open;
