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
    function Update(...) {}
    function SoundInit(...) {}
    function PurgeCache(...) {}
    function Release(...) {}
}

// The world the engine calls each frame.
::QSystem.RegisterWorld(q_World)

// The menu stack: the ids shown, bottom first, each with its parameter. A push starts the page at once and its
// show animation ends at once; a hide, and the page shown again after a pop, end on the next frame's
// UpdateQueuedEvents.
q_menuManager <- {
    stack = []
    queued = []
    shown = false
    playing = false
    // Ids shown over the page below (a question, a video, a load): popping them shows nothing again.
    overlays = { exit = true, return_to_main = true, restart_level = true, credits_video = true, resume_game = true }

    function Init(...) {}
    function InitReady(...) { return true }
    function StartInitAnimation(...) {}
    function SoundInit(...) {}
    function Size(...) { return stack.len() }
    function Top(...) { return stack.len() > 0 ? stack.top().id : null }
    function Bottom(...) { return stack.len() > 0 ? stack[0].id : null }
    function IsPlaying(...) { return playing }
    function IsAnimHidden(...) { return !shown }
    function SetPlaying(value) { playing = value }

    function Push(id, parameter) {
        stack.append({ id = id, parameter = parameter })
        ::QMenu.Start(id, parameter)
        return true
    }
    function Pop(...) {
        if (stack.len() == 0) return
        local left = stack.pop()
        if (!(left.id in overlays) && stack.len() > 0) queued.append("show")
    }
    function Clear(...) {
        stack.clear()
        queued.clear()
        if (shown) ::QMenu.Reset(true)
    }
    function StartShowAnim(id, overlay) {
        shown = true
        ::QMenu.ShowAnimReady()
    }
    function StartHideAnim(...) { queued.append("hide") }
    function ClearQueuedEvents(...) { queued.clear() }
    function UpdateQueuedEvents(...) {
        local due = queued
        queued = []
        foreach (event in due) {
            if (event == "hide") {
                shown = false
                ::QMenu.HideAnimReady()
            } else if (event == "show" && stack.len() > 0) {
                local top = stack.top()
                ::QMenu.Start(top.id, top.parameter)
            }
        }
    }
}
