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

// Until the player enters, the camera stands where the player will, in a corner looking across the room towards
// the opposite one: a camera looks along its -z axis with +y up, so it is turned 82 degrees about x (level, then 8
// degrees down) and then 45 degrees about the vertical z axis (given as the conjugate, as for the spot). A build
// without the entity rows keeps the engine's default camera.
if ("CEntity" in getroottable() && "GetCamera" in ::CEntity) {
    local startCamera = ::CEntity.GetCamera()
    if (startCamera != null) {
        startCamera.SetPosition(6.0, -6.0, 2.2)
        startCamera.SetOrientation(0.69726, -0.60612, -0.25106, -0.28881)
    }
}

// What the level does while the player is in it: the player is a player agent standing in a corner, looking across
// the room towards the opposite one; its body walks, jumps and sprints with the bound keys and collides with the
// walls, pillars and crates, and the camera is its eyes. A footstep sounds now and then while it walks, a crate
// dropped in the corner behind it falls to the floor, the wind blows in through the opening, and a walker without
// a model paces the room on the navigation mesh. The state kept in a save is where the player stands and looks,
// where the walker stands and which way the walker is going.
local level = {
    // The player: its agent id, where its feet stand at the start and which way it looks (a yaw turns the agent's
    // forward axis +y clockwise seen from above, so -45 degrees looks along (-1, 1)), its speeds walking and
    // sprinting (metres per second), the speed a jump leaves the floor with, and the eyes' height over the feet.
    kPlayerId = 1
    kPlayerStart = [6.0, -6.0, 0.0]
    kPlayerYaw = -0.785398
    kWalkSpeed = 2.0
    kSprintSpeed = 4.0
    kJumpSpeed = 4.5
    kEyeHeight = 1.7
    // The buttons of the input layer the level reads: sprint, and the four movement keys for the footsteps.
    kButtonSprint = 14
    kMoveButtons = [2, 3, 4, 5]
    kStepInterval = 0.45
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
    player = null
    sprinting = false
    crate = null
    stepTime = 0.0
    walker = null
    // The end the walker is going to, and the seconds until it is sent there (-1 while it is on its way).
    walkerLeg = 1
    walkerWait = 0.0

    function Start() {
        camera = ("CEntity" in getroottable() && "GetCamera" in ::CEntity) ? ::CEntity.GetCamera() : null
        StartPlayer()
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
    // The player enters the world at its start, is handed the input, and the camera takes its eyes; a build
    // without agents keeps the camera standing where the player would.
    function StartPlayer() {
        if ("CAgent" in getroottable()) {
            player = ::CAgent.Create(kPlayerId, EAgentBehaviorType.PLAYER_CREATURE)
            if (::CAgent.IsNull(player)) player = null
        }
        if (player == null) {
            PlaceCamera(kPlayerStart[0], kPlayerStart[1], kPlayerStart[2], kPlayerYaw, 0.0)
            return
        }
        ::CAgent.Add2World(player, kPlayerStart[0], kPlayerStart[1], kPlayerStart[2])
        local body = player.GetCreatureBehavior()
        body.SetMovementSpeed(kWalkSpeed, 1.0)
        body.SetJumpStrength(kJumpSpeed)
        Face(kPlayerYaw, 0.0)
        ::CAgent.MakePlayerControlable(player, true)
        FollowPlayer()
    }
    // Turns the player to the yaw and the pitch (positive looks down).
    function Face(yaw, pitch) {
        player.SetOrientation(cos(yaw * 0.5), 0.0, 0.0, sin(yaw * 0.5))
        player.GetCreatureBehavior().SetAimPitch(pitch)
    }
    // The camera at the eyes of feet standing at (x, y, z) that look along the yaw and the pitch. A camera looks
    // along its -z axis with +y up: it is turned 90 degrees less the pitch about x (level, then down), then by
    // the negated yaw about the vertical z axis. Orientations are (w, x, y, z) of the turn that takes world
    // vectors into the entity's frame, so the conjugate of the turn that takes the entity's axes into the world.
    function PlaceCamera(x, y, z, yaw, pitch) {
        if (camera == null) return
        local half = (1.5707963 - pitch) * 0.5
        local cx = cos(half), sx = sin(half), cz = cos(-yaw * 0.5), sz = sin(-yaw * 0.5)
        camera.SetPosition(x, y, z + kEyeHeight)
        camera.SetOrientation(cz * cx, -cz * sx, -sz * sx, -sz * cx)
    }
    function FollowPlayer() {
        if (player == null) return
        local at = player.GetPosition()
        local body = player.GetCreatureBehavior()
        PlaceCamera(at.X, at.Y, at.Z, body.GetYawOrientation(), body.GetAimPitch())
    }
    // Sprinting while the key is held; a footstep now and then while a movement key walks the player on the floor.
    function UpdatePlayer(dt) {
        if (player == null) return
        local body = player.GetCreatureBehavior()
        local sprint = "QInput" in getroottable() && ::QInput.GetButtonState(kButtonSprint)
        if (sprint != sprinting) {
            sprinting = sprint
            body.SetMovementSpeed(sprinting ? kSprintSpeed : kWalkSpeed, 1.0)
        }
        FollowPlayer()
        local walking = false
        if ("QInput" in getroottable()) {
            foreach (button in kMoveButtons) walking = walking || ::QInput.GetButtonState(button)
        }
        if (!walking || !body.OnGround()) {
            stepTime = 0.0
            return
        }
        stepTime -= dt
        if (stepTime <= 0.0) {
            stepTime = sprinting ? kStepInterval * 0.6 : kStepInterval
            local at = player.GetPosition()
            if ("CSoundEngine" in getroottable()) ::CSoundEngine.PlayAndForget("global/world/footstep", at.X, at.Y, at.Z)
        }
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
        UpdatePlayer(dt)
    }
    function Save() {
        local state = {}
        if (player != null) {
            local at = player.GetPosition()
            local body = player.GetCreatureBehavior()
            state.player <- { x = at.X, y = at.Y, z = at.Z, yaw = body.GetYawOrientation(), pitch = body.GetAimPitch() }
        }
        if (walker != null) {
            local stand = walker.GetPosition()
            state.walker <- { x = stand.X, y = stand.Y, z = stand.Z, leg = walkerLeg }
        }
        return state
    }
    // The save does not carry agents: the player and the walker that Start made are put back where the save found
    // them, the player looking the same way and the walker bound for the same end.
    function Load(state) {
        if (typeof state != "table") return
        if (player != null && "player" in state) {
            local saved = state.player
            player.SetPosition(saved.x, saved.y, saved.z)
            Face(saved.yaw, saved.pitch)
            FollowPlayer()
        }
        if (walker != null && "walker" in state) {
            local saved = state.walker
            walker.SetPosition(saved.x, saved.y, saved.z)
            walkerLeg = saved.leg == 0 ? 0 : 1
            walkerWait = 0.0
        }
    }
    function Release() {
        if (player != null) {
            ::CAgent.MakePlayerControlable(player, false)
            ::CAgent.Delete(player)
        }
        player = null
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
