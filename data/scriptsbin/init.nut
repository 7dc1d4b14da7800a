// The demo's script world: the front end's menus, the level list, the loader functions and a world that holds
// one area at a time. There is no player and no creature but what a level makes itself; every call the engine
// makes answers as a small game would.

// Localised texts: texts.nut beside this file holds them. A key without a text answers LOCSTRING_INVALID, so a
// missing text shows as such instead of passing for one.
::q_Texts <- {}
try {
    ::dofile("data/scriptsbin/texts.nut")
} catch (error) {
    print("The texts could not be read: " + error + "\n")
}
q_StringTable <- {
    function Get(key) { return key in ::q_Texts ? ::q_Texts[key] : LOCSTRING_INVALID }
    function Has(key) { return key in ::q_Texts }
}

// The sound projects beyond the global one the engine loads itself: the HUD's and menus' sounds, the survival
// HUD's and the music. Loaded at start and again whenever the sound system restarts (SoundInit).
function LoadSoundProjects() {
    if (!("CSoundEngine" in getroottable())) return
    foreach (project in ["data/sound/gui.fev", "data/sound/survival.fev", "data/sound/music.fev"]) {
        if (!::CSoundEngine.LoadSoundBank(project, true)) print("The sound project " + project + " could not be loaded\n")
    }
}
LoadSoundProjects()

// The front end's music: a loop while the menus are shown outside a level, at the music volume of the audio page.
// A script world without the sound engine's rows (a tool, a test of the menus alone) plays nothing.
kMenuMusic <- "music/music/menu"
function HasSoundEngine() { return "CSoundEngine" in getroottable() && "PlayAndForget" in ::CSoundEngine }
function PlayMenuMusic() {
    if (!HasSoundEngine() || ::CSoundEngine.IsPlayingSoundByName(::kMenuMusic)) return
    ::CSoundEngine.PlayAndForget(::kMenuMusic, 0.0, 0.0, 0.0)
}
function StopMenuMusic() {
    if (HasSoundEngine()) ::CSoundEngine.StopSoundByName(::kMenuMusic)
}

// The levels, in campaign order after the first entry: "start_level 1 d" opens the campaign's first level,
// q_levels[1]. A level's own script, when it ships one, is data/scriptsbin/levels/<name>.nut; it runs on the
// loading thread with the level's area as `this`.
q_levels <- ["training", "demo"]

// What a level offers the in-game pages once it has loaded: a hint, an objective and a PDA entry.
q_Template <- {
    Hints = ["hint_demo_move"]
    MissionObjectives = {
        look_around = {
            Status = "Available"
            Title = "objective_demo_title"
            Description = "objective_demo_desc"
            SubObjectives = {}
            OrderId = 0
        }
    }
    MissionPDA = [{ Read = false, SoundId = "", AnimatixId = "hud\\pda_entry_demo" }]
}

// The demo's achievements, in the order the achievements page steps through them. The demo unlocks none; each
// shows its description and points while locked.
q_Achievements <- [
    { qm_Id = "demo_first_steps", qm_Name = "ach_demo_first_steps", qm_Description = "ach_demo_first_steps_desc",
      qm_ShowUnlockedDetails = true, qm_Points = 10 },
    { qm_Id = "demo_hall", qm_Name = "ach_demo_hall", qm_Description = "ach_demo_hall_desc",
      qm_ShowUnlockedDetails = true, qm_Points = 20 }
]
// The achievement with the id; null for an id the demo does not have.
function FindAchievement(id) {
    foreach (achievement in ::q_Achievements) {
        if (achievement.qm_Id == id) return achievement
    }
    return null
}

// A level's area: made by the loader, told by the loading screen when the player enters the level, released
// when the player leaves it. What the level's own script returns (a table) runs with it: Start() once the player
// is in, Update(dt) every frame, Save() giving its state for a save and Load(state) taking it back, Release(),
// and AgentEvent(id, code, arguments) for what the engine tells about the level's own agents.
class DemoArea {
    qm_Name = null
    qm_Template = null
    qm_Loaded = false
    qm_Completed = false
    qm_Time = 0.0
    qm_Level = null
    // A saved state and level time waiting for the level to start.
    qm_Restore = null
    qm_RestoreTime = null
    // The level's function that takes the player to where the map begins; null to begin at the level's start.
    qm_Enter = null

    constructor(name) { qm_Name = name }
    // The level's function of the name with at most one argument; null when the level has none.
    function CallLevel(name, argument = null) {
        if (qm_Level == null || !(name in qm_Level)) return null
        local run = qm_Level[name]
        return argument == null ? run.call(qm_Level) : run.call(qm_Level, argument)
    }
    function LoadingIsCompleted(...) {
        if (!qm_Completed) {
            ::ApplyGameplayFov()
            CallLevel("Start")
            if (qm_Restore != null) CallLevel("Load", qm_Restore)
            else if (qm_Enter != null) CallLevel(qm_Enter)
            qm_Restore = null
        }
        qm_Completed = true
        qm_Template = ::q_Template
    }
    function LoadingIsCompletedNormalSave(...) { LoadingIsCompleted() }
    // The loading screen shows the level behind its key prompt: the level's view of where the player will stand.
    function LoadingWarmup(...) {
        if (!qm_Completed) CallLevel("Preview", { enter = qm_Enter, restore = qm_Restore })
    }
    function LoadingWarmupEnded(...) { if (!qm_Completed) CallLevel("EndHallSight") }
    // The warm-up's frames run the level's own; once the warm-up pauses before the key prompt, what the level shows
    // there is the entry.
    function WarmupUpdate(dt) { if (!qm_Completed) CallLevel("WarmupUpdate", dt) }
    function WarmupPaused() { if (!qm_Completed) CallLevel("EndHallSight") }
    function InitTime(...) {
        qm_Time = qm_RestoreTime != null ? qm_RestoreTime : 0.0
        qm_RestoreTime = null
    }
    function Update(dt = 0.0) {
        qm_Time += dt
        // Every frame: the level's own method, called straight.
        if (qm_Level != null && "Update" in qm_Level) qm_Level.Update(dt)
    }
    function AgentEvent(id, code, arguments) {
        if (qm_Level == null || !("AgentEvent" in qm_Level)) return false
        return qm_Level.AgentEvent.call(qm_Level, id, code, arguments)
    }
    function AllowBriefing(...) { return true }
    // The demo's levels tag none of their objects: no survival controller, so no survival HUD.
    function GetObjectByTags(...) { return null }
    function GetCurrentLevelName(...) { return qm_Name }
    // The map it was entered by goes with the save, so that a restart after the save's load restarts that map.
    function Save() { return { level = qm_Name, enter = qm_Enter, time = qm_Time, state = CallLevel("Save") } }
    // The level's own things go first, then its geometry and navigation.
    function Release(...) {
        CallLevel("Release")
        qm_Level = null
        qm_Template = null
        if ("QAreaLoader" in getroottable() && "UnloadGeometry" in ::QAreaLoader) {
            ::QAreaLoader.UnloadGeometry()
            ::QAreaLoader.UnloadNavigation()
        }
    }
}

// Builds the named level's area with its own script; without one the area is a script-only level.
function BuildArea(name) {
    local area = DemoArea(name)
    local build = null
    try {
        build = ::loadfile("data/scriptsbin/levels/" + name + ".nut")
    } catch (error) {
        build = null
    }
    if (build != null) {
        local level = build.call(area)
        if (typeof level == "table") area.qm_Level = level
    }
    area.qm_Loaded = true
    return area
}

// The world: at most one area; the profile keeps what the menus show of the player.
q_World <- {
    paused = false
    difficulty = 1
    // The running level's area, and the same as the member through which the loading screen tells it of its warm-up
    // (LoadingWarmup, LoadingWarmupEnded): both change together, through SetArea.
    area = null
    qm_Area = null
    pendingLevel = null
    // Where in the pending level the map begins (a function of the level), null for its start.
    pendingEnter = null
    // A loaded save waiting for the loading thread, and the world's timed events (AddGlobalEvent).
    pendingSave = null
    events = []

    qm_User = {
        function IsPlayerActive(...) { return ::q_World.area != null }
        // The player may jump whenever it stands in a level; the body decides whether it is on the floor.
        function AllowJump(...) { return ::q_World.area != null }
        function UpdateProfile(...) {}
        function GetVideos(...) { return [] }
        function OnVideoPlayed(...) {}
        function AchievementsMax(...) { return 0 }
        function AchievementsPointsMax(...) { return 0 }
        // The page reads the points as text.
        function GetAchievementPoints(id) {
            local achievement = ::FindAchievement(id)
            return achievement != null ? "" + achievement.qm_Points : ""
        }
        function GetAchievementTier(...) { return "" }
        function GetAchievementProgress(...) { return "" }
        function GetExpTotal(...) { return 0 }
        function GetSecretsTotal(...) { return 0 }
        function GetPlaythroughtDeaths(...) { return 0 }
        function GetPlaythroughtLevelTime(...) { return 0.0 }
        function GetLevelTotalPoints(...) { return 0 }
        function GetLevelTotalPointsMax(...) { return 0 }
        function GetPlayerStatistics(...) { return {} }
        qm_Profile = {
            data = { levels = 0 }
            // Seconds played in levels, kept in the profile's data when it is written.
            qm_ProfileTime = 0.0
            function CreateProfile(name) {
                data = { levels = 0 }
                qm_ProfileTime = 0.0
            }
            // What the profile's statistics count the player's achievements against.
            function AchievementsMax(...) { return ::q_Achievements.len() }
            function AchievementsPointsMax(...) {
                local total = 0
                foreach (achievement in ::q_Achievements) total += achievement.qm_Points
                return total
            }
            function Load(value) {
                if (typeof value != "table") return false
                data = value
                local time = "time" in data ? data.time : null
                qm_ProfileTime = typeof time == "float" || typeof time == "integer" ? time.tofloat() : 0.0
                return true
            }
            function Save(...) {
                data.time <- qm_ProfileTime
                if (!::QSaveGameSystem.CreateProfileWriter()) return false
                ::QSaveGameSystem.WriteBinaryMarker()
                return ::QSaveGameSystem.WriteObject(data)
            }
        }
    }

    function GetArea(...) { return area }
    function SetArea(value) {
        area = value
        qm_Area = value
    }
    function SetDifficulty(value) { difficulty = value }
    function GetDifficulty(...) { return difficulty }
    function SetPaused(value) { paused = value }
    function Update(dt = 0.0) {
        if (events.len() > 0) {
            local due = []
            foreach (event in events) {
                event.time -= dt
                if (event.time <= 0.0) due.append(event)
            }
            foreach (event in due) {
                events.remove(events.findfirst(event))
                event.run.call(::getroottable())
            }
        }
        if (area != null) {
            area.Update(dt)
            // The game's time runs only while nothing pauses it: the profile counts the time played in levels.
            if (area != null && area.qm_Completed) qm_User.qm_Profile.qm_ProfileTime += dt
        }
    }
    function WarmupUpdate(dt = 0.0) { if (area != null && "WarmupUpdate" in area) area.WarmupUpdate(dt) }
    function PausedUpdate(...) { if (area != null && "WarmupPaused" in area) area.WarmupPaused() }
    function PostPhysics(...) {}
    function SoundInit(...) { ::LoadSoundProjects() }
    function PurgeCache(...) {}
    // Puts the running level back as it starts, in the map it was entered by. The loading screen's restart runs
    // on the loading thread and builds the area anew there, as a map load does; asked from anywhere else (the
    // console's restart) it loads the same map again behind the loading screen.
    function RestartGame(onLoadingThread = false) {
        if (area == null) return
        local name = area.qm_Name, enter = area.qm_Enter
        if (onLoadingThread != true) {
            ::q_menuManager.Clear(false, true)
            pendingLevel = name
            pendingEnter = enter
            ::QMenu.RequestLoadMap()
            return
        }
        ReleaseArea()
        SetArea(::BuildArea(name))
        area.qm_Enter = enter
    }
    // A save of the running level and the profile; refused outside a level.
    function TrySaveGame(checkpoint, ...) {
        if (area == null || !area.qm_Completed || !("QSaveGameSystem" in getroottable())) return false
        return ::QSaveGameSystem.SaveGameAndProfileRequest(checkpoint, false)
    }
    function AddGlobalEvent(delay, run) { events.append({ time = delay, run = run }) }
    function SaveWorld(...) {
        if (area == null || !::QSaveGameSystem.CreateSaveWriter(area.qm_Name)) return false
        ::QSaveGameSystem.WriteBinaryMarker()
        return ::QSaveGameSystem.WriteObject(area.Save())
    }
    // A save read back: its level loads on the loading thread and takes the saved state once it starts.
    function LoadWorld(value, ...) {
        if (typeof value != "table" || !("level" in value) || ::q_levels.findfirst(value.level) < 0) return false
        ::StopMenuMusic()
        pendingSave = value
        ::QMenu.RequestLoadWorld(true)
        return true
    }
    function LoadSaveGameInternal(...) {
        ReleaseArea()
        local saved = pendingSave
        pendingSave = null
        if (saved == null) return
        local loaded = ::BuildArea(saved.level)
        loaded.qm_RestoreTime = saved.time
        loaded.qm_Restore = saved.state
        if ("enter" in saved) loaded.qm_Enter = saved.enter
        SetArea(loaded)
    }
    function LoadSaveGameInternalCont(...) { return 2 }
    function LoadSaveGameInternalCont2(...) { return 0 }
    function LoadSaveGameInternalCont3(...) {}
    function GetCurrentLevelName(...) { return area != null ? area.qm_Name : "" }
    // Leaves the level: the area goes.
    function ReleaseArea() {
        if (area == null) return
        area.Release()
        SetArea(null)
    }
    function Release(...) { ReleaseArea() }
}

// What the engine tells the scripts about an agent (a move completed, a path failed, ...): the running level
// hears it with the event's further arguments as an array. The answer (a turn the scripts take over) is no.
function AgentEvent(id, code, ...) {
    local area = ::q_World.area
    if (area == null) return false
    local arguments = []
    for (local i = 0; i < vargc; ++i) arguments.append(vargv[i])
    return area.AgentEvent(id, code, arguments) == true
}

// The world the engine calls each frame; a build without the native leaves the world to the root table.
if ("QSystem" in getroottable() && "RegisterWorld" in ::QSystem) ::QSystem.RegisterWorld(q_World)

// --- The loader: the loading thread calls these on the root table in turn (the level named by
// q_World.pendingLevel). The level's own script builds it; without one the area is a script-only level.
function LoadMapInternal(...) {
    local name = ::q_World.pendingLevel
    ::q_World.ReleaseArea()
    ::q_World.SetArea(::BuildArea(name))
    ::q_World.area.qm_Enter = ::q_World.pendingEnter
    ::q_World.pendingEnter = null
}
// 2: the level wants the streaming wait and the last two steps.
function LoadMapInternalCont(...) { return 2 }
// 0: nothing more to stream.
function LoadMapInternalCont2(...) { return 0 }
function LoadMapInternalCont3(...) { ::q_World.pendingLevel = null }

// The maps `map` and the survival page name, each a level and the level's function that takes the player to
// where the map begins. A level's own name is a map that begins at the level's start.
// The survival maps are arenas of the demo level, each entered in its own part of it.
q_maps <- {
    dlc0_Hall = { level = "demo", enter = "EnterHall" }
    dlc0_Pad = { level = "demo", enter = "EnterPad" }
    dlc1_boss_arena_surv = { level = "demo", enter = "EnterBossArena" }
    dlc1_factory_inside_surv = { level = "demo", enter = "EnterFactory" }
    // The benchmark command's map: the demo level seen along the benchmark's route.
    level2benchmark = { level = "demo", enter = "StartBenchmark" }
}
// Loads the named map as the campaign loads a level: true once the load is asked for. A name that is no map
// changes nothing and answers why, for the caller to report in one line.
function LoadMap(name) {
    local map = null
    if (name in ::q_maps) map = ::q_maps[name]
    else if (::q_levels.findfirst(name) >= 0) map = { level = name }
    if (map == null) return "there is no map named \"" + name + "\""
    ::q_menuManager.Clear(false, true)
    ::StopMenuMusic()
    ::q_World.pendingLevel = map.level
    ::q_World.pendingEnter = "enter" in map ? map.enter : null
    ::QMenu.RequestLoadMap()
    return true
}

// The field of view the player chose (the video page's row) over the engine's own: the camera takes their ratio as
// its multiplier, at each level's start and whenever the row changes.
function ApplyGameplayFov(...) {
    if (!("CVar" in getroottable()) || !("QAreaLoader" in getroottable())) return
    local chosen = ::CVar.GetVar("r_gameplay_fov")
    local engine = ::CVar.GetVar("r_fov")
    if (chosen == null || engine == null || engine.GetInt() <= 0) return
    ::QAreaLoader.SetFOVmult(chosen.GetInt().tofloat() / engine.GetInt())
}
if ("CVar" in getroottable()) ::CVar.ListenToCVar("r_gameplay_fov", ApplyGameplayFov)

// The menu stack: the ids shown, bottom first, each with its parameter. A push starts the page at once and its
// show animation ends at once; a hide, and the page shown again after a pop, end on the next frame's
// UpdateQueuedEvents. Three ids are requests rather than pages: "new_game" with a level number loads that
// level, "main" from a level leaves it, and "back_to_game" closes the menus.
q_menuManager <- {
    stack = []
    queued = []
    shown = false
    playing = false
    // Ids shown over the page below (a question, a video, a load): popping them shows nothing again.
    overlays = { exit = true, return_to_main = true, restart_level = true, credits_video = true, resume_game = true }
    // Whether the stack paused the level: it gives back only the pause it took, never a load's.
    pausedLevel = false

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

    // The achievements page's scene: its activation shows the first achievement, so the page never describes
    // none; releasing one of its arrow buttons fades the shown one out and the next one in. The page sends the
    // left arrow key as "button_right", so that button steps back.
    achievement = 0
    function AnimatixEvent(object, event) {
        local count = ::q_Achievements.len()
        if (count == 0) return
        if (object == "#" && event == "activate") {
            achievement = 0
            ::QMenu.SetCurrentAchievement(false, ::q_Achievements[0], 0.0)
            return
        }
        if (event != "mouse_up") return
        if (object == "button_right") achievement = (achievement + count - 1) % count
        else if (object == "button_left") achievement = (achievement + 1) % count
        else return
        ::QMenu.ClearCurrentAchievement(0.0)
        ::QMenu.SetCurrentAchievement(false, ::q_Achievements[achievement], 0.2)
    }

    function Push(id, parameter) {
        if (id == "new_game" && parameter != 0) return LoadLevel(parameter)
        if (id == "back_to_game") {
            Clear(false, true)
            return true
        }
        if (id == "main" && ::q_World.area != null) {
            Clear(false, true)
            ::q_World.ReleaseArea()
        }
        if (id == "main") ::PlayMenuMusic()
        // The restart question is never popped (its cancel only gives the focus back): kept off the stack, it cannot
        // come back when the page under it is shown again.
        if (id == "restart_level") {
            ::QMenu.Start(id, parameter)
            return true
        }
        stack.append({ id = id, parameter = parameter })
        UpdatePause()
        ::QMenu.Start(id, parameter)
        return true
    }
    // A page over a running level pauses it; with the last page gone the level runs on.
    function UpdatePause() {
        local pause = stack.len() > 0 && ::q_World.area != null
        if (pause == pausedLevel || !("QSystem" in getroottable()) || !("SetPaused" in ::QSystem)) return
        pausedLevel = pause
        ::QSystem.SetPaused(pause)
    }
    // The campaign's level number (1 for q_levels[1]) becomes the next load.
    function LoadLevel(number) {
        if (number < 1 || number > ::q_levels.len()) return false
        Clear(false, true)
        ::StopMenuMusic()
        ::q_World.pendingLevel = ::q_levels[number - 1]
        ::QMenu.RequestLoadMap()
        return true
    }
    function Pop(...) {
        if (stack.len() == 0) return
        local left = stack.pop()
        if (!(left.id in overlays) && stack.len() > 0) queued.append("show")
        UpdatePause()
    }
    function Clear(...) {
        stack.clear()
        queued.clear()
        UpdatePause()
        if (shown) ::QMenu.Reset(true)
    }
    function StartShowAnim(id, overlay) {
        shown = true
        ::QMenu.ShowAnimReady()
    }
    function StartHideAnim(...) { queued.append("hide") }
    function ClearQueuedEvents(...) { queued.clear() }
    function UpdateQueuedEvents(...) {
        if (queued.len() == 0) return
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
