// The demo level: a stone room lit by the sun through an opening in its ceiling, four pillars and three crates,
// a warm point light with shadows over the crates and a cool spot light on the floor, in a light haze. Run by the
// loader on the loading thread with the level's area as `this`.

// A script world without the area loader (a tool, a test of the front end alone) gets a script-only level.
if (!("QAreaLoader" in getroottable())) return

local kGeometry = "data\\levels\\demo\\demo"

if (::QAreaLoader.LoadGeometry(kGeometry) == 0) print("The demo level has no geometry\n")

// Navigation: the room's floor without the pillars and crates, and the waypoint graph for agents of radius 0.75,
// both made by meshgen from the level's description (demo.navmesh, demo.waypoints beside the geometry).
::QAreaLoader.LoadNavigation(kGeometry)

// The sun stands high enough to shine through the opening onto the floor, and its shadows reach the whole room.
::QAreaLoader.SetSunProperties(70.0, 35.0, 1.4, 1.0, 0.93, 0.8)
::QAreaLoader.SetSunShadows(true)
::QAreaLoader.SetSunShadowIntensity(0.85)
::QAreaLoader.SetSunShadowRange(40.0)
::QAreaLoader.SetSunSpecularIntensity(0.6)
::QAreaLoader.SetAmbientColor(0.16, 0.17, 0.2)
::QAreaLoader.SetSpecularExponent(24.0)
::QAreaLoader.SetSpecularMultiplier(0.8)
// Distance fog: none within 6 m, then thickening to at most 60 percent.
::QAreaLoader.SetFogProperties(0.55, 0.6, 0.68, 6.0, 0.035, 0.6)

// The lights are script entities, deleted with the level; a build without their class keeps the sun and the
// ambient light alone.
local lights = []
if ("CEntityLight" in getroottable() && "Create" in ::CEntityLight) {
    local point = ::CEntityLight.Create()
    point.SetLightType(0)
    point.SetPosition(-1.5, 1.0, 3.2)
    point.SetRange(7.0, 1.0)
    point.SetColor(1.0, 0.72, 0.42)
    point.SetIntensity(1.6)
    point.SetSpecularIntensity(1.0)
    point.SetCastShadows(true)

    // A spot points along its +y axis: turned -60 degrees about x it looks down (-z) and ahead (+y).
    // Orientations are (w, x, y, z) of the turn that takes world vectors into the entity's frame, so the
    // conjugate of the turn that takes the entity's axes into the world.
    local spot = ::CEntityLight.Create()
    spot.SetLightType(1)
    spot.SetPosition(4.0, -4.0, 4.6)
    spot.SetOrientation(0.866025, 0.5, 0.0, 0.0)
    spot.SetRange(9.0, 2.0)
    spot.SetHotspotFalloff(0.35, 0.6)
    spot.SetColor(0.55, 0.7, 1.0)
    spot.SetIntensity(1.8)
    spot.SetSpecularIntensity(1.0)
    lights = [point, spot]
}

// The camera stands in a corner, looking across the room towards the opposite one: a camera looks along its -z
// axis with +y up, so it is turned 82 degrees about x (level, then 8 degrees down) and then 45 degrees about the
// vertical z axis (given as the conjugate, as for the spot). A build without the entity rows keeps the engine's
// default camera.
if ("CEntity" in getroottable() && "GetCamera" in ::CEntity) {
    local camera = ::CEntity.GetCamera()
    if (camera != null) {
        camera.SetPosition(6.0, -6.0, 2.2)
        camera.SetOrientation(0.69726, -0.60612, -0.25106, -0.28881)
    }
}

// What the level does while the player is in it: the movement keys walk the camera over the floor with a footstep
// now and then, a crate dropped in the corner behind the camera falls to the floor, the wind blows in through the
// opening, and a walker without a model paces the room on the navigation mesh. The state kept in a save is where
// the player and the walker stand and which way the walker is going.
local level = {
    kWalkSpeed = 2.0
    kStepInterval = 0.45
    // The walls' inner faces are at +-7.6 m: the player keeps half a metre from them.
    kWalkLimit = 7.1
    kCrate = "data\\props\\crate"
    // The walker: an NPC agent that goes back and forth between two points of the floor on the far side of the
    // room, its path planned round the pillars and crates. The ends keep more than the waypoint graph's radius
    // from walls, pillars and crates.
    kWalkerId = 1000
    kWalkerRoute = [[1.5, 5.8], [-6.0, 1.5]]
    kWalkerSpeed = 2.0
    // How close to an end counts as there, the pause at each end and the wait before a failed leg is tried again.
    kWalkerArrive = 0.5
    kWalkerPause = 0.5
    kWalkerRetry = 1.0
    lights = lights
    camera = null
    crate = null
    stepTime = 0.0
    walker = null
    // The end the walker is going to, and the seconds until it is sent there (-1 while it is on its way).
    walkerLeg = 1
    walkerWait = 0.0

    function Limit(value) { return value < -kWalkLimit ? -kWalkLimit : (value > kWalkLimit ? kWalkLimit : value) }
    function Start() {
        camera = ("CEntity" in getroottable() && "GetCamera" in ::CEntity) ? ::CEntity.GetCamera() : null
        if ("CPhysicsSystemController" in getroottable()) {
            crate = ::CPhysicsSystemController(0)
            // Dynamic level layers: its pieces are hit by rays (LevelDynamic) and collide as LevelDynamicLowRes.
            crate.InitializePhysicSystem(kCrate, kCrate, ::CPPVec(7.0, -7.0, 3.0), ::CPPQuat(1.0, 0.0, 0.0, 0.0),
                                         0x10, 0x20, 1.0, true, false, true)
            ::CPhysicsSystemController.AttachToWorld(crate)
        }
        if ("CSoundEngine" in getroottable()) ::CSoundEngine.PlayAndForget("global/world/wind", 0.0, 0.0, 5.2)
        local from = kWalkerRoute[0]
        StartWalker(from[0], from[1], 0.0, 1)
    }
    // The walker enters the world standing at (x, y, z), bound for the route's end leg; a build without agents
    // has none.
    function StartWalker(x, y, z, leg) {
        if (!("CAgent" in getroottable())) return
        walker = ::CAgent.Create(kWalkerId, EAgentBehaviorType.CREATURE)
        if (::CAgent.IsNull(walker)) {
            walker = null
            return
        }
        ::CAgent.Add2World(walker, x, y, z)
        // A plain entity stands in for a model: it carries the walker's place for whatever looks at it.
        ::CAgent.SetDummyMesh(walker)
        local creature = walker.GetCreatureBehavior()
        if (!::CBehaviorCreature.IsNull(creature)) creature.SetMovementSpeed(kWalkerSpeed, 1.0)
        walkerLeg = leg
        walkerWait = 0.0
    }
    // Sends the walker to its leg's end when the wait is over; a leg without a path is tried again later.
    function UpdateWalker(dt) {
        if (walker == null || walkerWait < 0.0) return
        walkerWait -= dt
        if (walkerWait > 0.0) return
        local to = kWalkerRoute[walkerLeg]
        walkerWait = -1.0
        if (::CAgent.TaskMove(walker, to[0], to[1], 0.0, kWalkerArrive, 0.0, EAgentMoveFlags.DEFAULT) < 0.0) {
            walkerWait = kWalkerRetry
        }
    }
    // The engine's word about the walker: at the end of a leg it turns round after a pause; a blocked or failed
    // move is tried again. Events come while the engine moves the walker, so it is only sent on from Update.
    function AgentEvent(id, code, arguments) {
        if (walker == null || id != kWalkerId) return false
        if (code == EAgentEvents.MOVE_COMPLETED) {
            walkerLeg = 1 - walkerLeg
            walkerWait = kWalkerPause
        } else if (code == EAgentEvents.PATH_FAILED || code == EAgentEvents.MOVE_BLOCKED ||
                   code == EAgentEvents.STEERING_OUT_OF_NAVGRAPH) {
            walkerWait = kWalkerRetry
        }
        return false
    }
    function Update(dt) {
        UpdateWalker(dt)
        if (camera == null || !("QInput" in getroottable())) return
        local ahead = (::QInput.GetButtonState(4) ? 1.0 : 0.0) - (::QInput.GetButtonState(5) ? 1.0 : 0.0)
        local aside = (::QInput.GetButtonState(3) ? 1.0 : 0.0) - (::QInput.GetButtonState(2) ? 1.0 : 0.0)
        if (ahead == 0.0 && aside == 0.0) {
            stepTime = 0.0
            return
        }
        // The camera looks across the room along (-1, 1) on the floor; its right hand is (1, 1).
        local step = kWalkSpeed * dt * 0.70711
        local at = camera.GetPosition()
        local x = Limit(at.X + step * (aside - ahead))
        local y = Limit(at.Y + step * (aside + ahead))
        camera.SetPosition(x, y, at.Z)
        stepTime -= dt
        if (stepTime <= 0.0) {
            stepTime = kStepInterval
            if ("CSoundEngine" in getroottable()) ::CSoundEngine.PlayAndForget("global/world/footstep", x, y, 0.0)
        }
    }
    function Save() {
        if (camera == null) return null
        local at = camera.GetPosition()
        local state = { x = at.X, y = at.Y, z = at.Z }
        if (walker != null) {
            local stand = walker.GetPosition()
            state.walker <- { x = stand.X, y = stand.Y, z = stand.Z, leg = walkerLeg }
        }
        return state
    }
    // The save does not carry agents: the walker that Start made is put back where the save found it, bound for
    // the same end.
    function Load(state) {
        if (typeof state != "table") return
        if (camera != null) camera.SetPosition(state.x, state.y, state.z)
        if (walker != null && "walker" in state) {
            local saved = state.walker
            walker.SetPosition(saved.x, saved.y, saved.z)
            walkerLeg = saved.leg == 0 ? 0 : 1
            walkerWait = 0.0
        }
    }
    function Release() {
        if (walker != null) ::CAgent.Delete(walker)
        walker = null
        if (crate != null) ::CPhysicsSystemController.DetachFromWorld(crate)
        crate = null
        foreach (light in lights) ::CEntity.Delete(light)
        lights = []
        camera = null
        // The flyer zone graph goes with the map.
        ::QAreaLoader.BeginShutdown()
    }
}

// The map is complete: the navigation labels its connected parts and the flyer zones made so far are linked.
::QAreaLoader.FinalizeMapLoad()
return level
