// The demo's script world: just enough for the engine to start, show its menus and quit. There is no level,
// no player and no menu content; every call answers as an empty game would.

// Localised texts: the demo has none, so a key stands for itself.
q_StringTable <- {
    texts = {}
    function Get(key) { return key in texts ? texts[key] : key }
    function Has(key) { return key in texts }
}

// The world: no area is loaded and nobody plays.
q_World <- {
    paused = false
    qm_User = {
        function IsPlayerActive(...) { return false }
    }
    function GetArea(...) { return null }
    function SetPaused(value) { paused = value }
    function SoundInit(...) {}
    function PurgeCache(...) {}
    function Release(...) {}
}

// The engine looks the world up through the system table once the host offers it.
if ("QSystem" in ::getroottable() && "RegisterWorld" in ::QSystem) {
    ::QSystem.RegisterWorld(q_World)
}

// The menu stack: always empty, ready at once.
q_menuManager <- {
    function Init(...) {}
    function InitReady(...) { return true }
    function StartInitAnimation(...) {}
    function SoundInit(...) {}
    function Size(...) { return 0 }
}
