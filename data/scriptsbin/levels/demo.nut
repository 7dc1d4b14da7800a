// The demo level: a stone room lit by the sun through an opening in its ceiling, four pillars and three crates,
// a warm point light with shadows over the crates and a cool spot light on the floor, in a light haze; and east
// of it a second hall, half open to the sky, with the level's effects (sparks, rain, fog, flares, lightning, a
// screen, a mark on the wall, a cable, a falling crate and a zone that thunders when the player enters); beyond
// them the survival maps' three arenas, a landing pad, a boss arena and a factory's inside. Run by the loader on
// the loading thread with the level's area as `this`.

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
// dropped in the corner behind it falls to the floor, the wind blows in through the opening, and a walker paces
// the room on the navigation mesh, its skinned body walking and standing through a blend tree with its feet on the
// floor, until the level kills it into a ragdoll. Standing in the room's south-west corner takes the player to the
// second hall. The state kept in a save is where the player stands and looks, where the walker stands, which way
// it is going or whether it is dead (and then its ragdoll's bodies), where the crates lie and how they move, and
// whether the hall has thundered.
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
    // Its collision capsule, from its feet up.
    kWalkerRadius = 0.35
    kWalkerHeight = 1.85
    // How close to an end counts as there, the pause at each end and the wait before a failed leg is tried again.
    kWalkerArrive = 0.5
    kWalkerPause = 0.5
    kWalkerRetry = 1.0
    // The walker's body (made by bodygen: mesh, skeleton and ragdoll in one file) and its two animations.
    kWalkerBody = "data\\chars\\walker"
    kWalkerWalk = "data\\chars\\walker_walk"
    kWalkerIdle = "data\\chars\\walker_idle"
    lights = lights
    camera = null
    player = null
    // Where the player's feet stand: the agent's own position, read through whenever it is used.
    playerAt = null
    // Whether the build has the input layer the level reads.
    hasInput = false
    sprinting = false
    crate = null
    stepTime = 0.0
    walker = null
    // The end the walker is going to, and the seconds until it is sent there (-1 while it is on its way).
    walkerLeg = 1
    walkerWait = 0.0
    // Its skinned body and the blend tree's two animation nodes (null in a build without skinned meshes), and
    // whether it has been killed: a dead walker lies as a ragdoll and is sent nowhere any more.
    walkerBody = null
    walkerWalkNode = null
    walkerIdleNode = null
    walkerDead = false

    // The second hall, east of the room (x 20 to 32, y -6 to 6), roofed over its northern half: a gate zone in
    // the room's south-west corner takes the player there, to its south-west corner looking across it. The
    // hall's own zone thunders once when the player first comes in.
    kGate = [-7.4, -7.4, -6.2, -6.2]
    kHall = [20.4, -5.6, 31.6, 5.6]
    kHallStart = [21.4, -4.6, 0.0]
    kHallYaw = 0.785398
    kThunder = "global/world/explosion"
    // The fountain of sparks on the hall's floor, in a red fog; a lamp on the roof's edge with its shaft of light
    // down to the floor; a glare in the open sky; the bolt between the sky and the floor, striking for
    // kBoltStrike seconds every kBoltPeriod; the screen on the north wall; the mark the level puts on the east
    // wall where a ray from inside the hall meets it; a cable along the north wall; a crate dropped by the west
    // wall.
    kFountain = [26.0, 0.0, 0.0]
    kLamp = [23.4, 3.3, 4.6]
    kGlare = [28.5, -0.4, 5.0]
    kBolt = [29.5, -1.4, 2.6]
    kBoltStrike = 1.5
    kBoltPeriod = 4.0
    kScreen = [27.0, 5.55, 2.5]
    kMarkRay = [[28.0, -2.6, 0.9], [34.0, -2.6, 0.9]]
    kHallCrate = [23.2, -0.7, 3.0]
    // The flyer: an agent idling in a flyer zone over the hall's open half, between the lamp's height and the
    // floor's.
    kFlyerId = 1001
    kFlyerGroup = "hall_air"
    kFlyerZone = [24.0, -5.0, 31.0, 0.5]
    kFlyerFloor = 1.5
    kFlyerHeight = 2.5
    kFlyerStart = [27.5, -2.0, 2.8]
    kFlyerSpeed = 1.5
    // The survival maps' arenas, each closed in by its walls: the landing pad north of the room (x -10 to 10,
    // y 24 to 44), open to the sky behind a parapet; the boss arena north of the hall (x 20 to 44, y 20 to 44),
    // a ring of pillars under a roof round a wide opening; inside the factory east of the hall (x 44 to 64,
    // y -10 to 10), machines under skylights. Where the player comes into each and which way it looks.
    kPadStart = [0.0, 25.5, 0.0]
    kPadYaw = 0.0
    kBossArenaStart = [21.4, 21.4, 0.0]
    kBossArenaYaw = 0.785398
    kFactoryStart = [45.4, -8.6, 0.0]
    kFactoryYaw = 0.785398
    flyerZone = null
    flyer = null
    gate = null
    hallZone = null
    inHall = false
    thundered = false
    fountain = null
    rain = null
    rainBox = null
    fog = null
    lamp = null
    glare = null
    bolt = null
    boltTime = 0.0
    striking = false
    screen = null
    // The mark's entity id: 0 until it is placed (-1 keeps it from being placed).
    mark = 0
    cable = null
    cableCurve = -1
    hallCrate = null
    // Whether Start has run (and Release not since).
    playing = false
    hallBuilt = false
    // The hall's first sight in the loading screen's warm-up: the frames it looks with the fog volume's tint and
    // then without, the frames seen so far, and the entry it then shows.
    kHallSightFrames = 3
    seeingHall = false
    sightFrames = 0
    previewEntry = null
    previewFrom = null

    function Start() {
        playing = true
        camera = ("CEntity" in getroottable() && "GetCamera" in ::CEntity) ? ::CEntity.GetCamera() : null
        hasInput = "QInput" in getroottable()
        StartPlayer()
        crate = MakeCrate(::CPPVec(7.0, -7.0, 3.0), ::CPPQuat(1.0, 0.0, 0.0, 0.0))
        if ("CSoundEngine" in getroottable()) ::CSoundEngine.PlayAndForget("global/world/wind", 0.0, 0.0, 5.2)
        local from = kWalkerRoute[0]
        StartWalker(from[0], from[1], 0.0, 1)
        // The loading screen's preview built the hall already and has seen it; it is only made quiet again, and
        // what its frames moved goes back to where the hall begins.
        if (hallBuilt) {
            QuietHall()
            RewindHall()
        } else {
            StartHall()
        }
    }
    // A crate in the world with its body at the place and turn, asleep or not; null in a build without physics
    // systems. Dynamic level layers: its pieces are hit by rays (LevelDynamic) and collide as LevelDynamicLowRes.
    function MakeCrate(at, turn, asleep = false) {
        if (!("CPhysicsSystemController" in getroottable())) return null
        local made = ::CPhysicsSystemController(0)
        made.InitializePhysicSystem(kCrate, kCrate, at, turn, 0x10, 0x20, 1.0, true, false, true)
        if (asleep) made.Deactivate()
        ::CPhysicsSystemController.AttachToWorld(made)
        return made
    }
    // Where a crate's body is and how it moves; null without a crate.
    function SaveCrate(made) {
        if (made == null || made.GetEntitiesCount() != 1) return null
        local piece = made.GetEntity(0)
        local at = piece.GetWorldPosition(), turn = piece.GetWorldOrientation()
        local v = made.GetVelocity(), w = made.GetAngularVelocity()
        return { x = at.X, y = at.Y, z = at.Z, qw = turn.W, qx = turn.X, qy = turn.Y, qz = turn.Z,
                 vx = v.X, vy = v.Y, vz = v.Z, wx = w.X, wy = w.Y, wz = w.Z, asleep = !made.IsActive() }
    }
    // The crate Start dropped gives way to one where the save found it, moving as it moved or asleep: dropped
    // anew, it would land on whatever stands there now, the player pressed against a wall beside it among them,
    // and woken where it lay it would settle again and push what leans on it.
    function LoadCrate(made, saved) {
        if (made == null || typeof saved != "table") return made
        ::CPhysicsSystemController.DetachFromWorld(made)
        local asleep = "asleep" in saved && saved.asleep == true
        made = MakeCrate(::CPPVec(saved.x, saved.y, saved.z), ::CPPQuat(saved.qw, saved.qx, saved.qy, saved.qz),
                         asleep)
        if (!asleep) {
            made.SetVelocity(saved.vx, saved.vy, saved.vz)
            made.SetAngularVelocity(saved.wx, saved.wy, saved.wz)
        }
        return made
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
        playerAt = player.GetPosition()
        local body = player.GetCreatureBehavior()
        body.SetMovementSpeed(kWalkSpeed, 1.0)
        body.SetJumpStrength(kJumpSpeed)
        Face(kPlayerYaw, 0.0)
        ::CAgent.MakePlayerControlable(player, true)
        FollowPlayer(body)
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
    // The camera at the player's eyes, looking where its body looks (the player's own when none is given).
    function FollowPlayer(body = null) {
        if (player == null) return
        if (body == null) body = player.GetCreatureBehavior()
        PlaceCamera(playerAt.X, playerAt.Y, playerAt.Z, body.GetYawOrientation(), body.GetAimPitch())
    }
    // Sprinting while the key is held; a footstep now and then while a movement key walks the player on the floor.
    function UpdatePlayer(dt) {
        if (player == null) return
        local body = player.GetCreatureBehavior()
        local sprint = hasInput && ::QInput.GetButtonState(kButtonSprint)
        if (sprint != sprinting) {
            sprinting = sprint
            body.SetMovementSpeed(sprinting ? kSprintSpeed : kWalkSpeed, 1.0)
        }
        FollowPlayer(body)
        local walking = false
        if (hasInput) {
            foreach (button in kMoveButtons) walking = walking || ::QInput.GetButtonState(button)
        }
        if (!walking || !body.OnGround()) {
            stepTime = 0.0
            return
        }
        stepTime -= dt
        if (stepTime <= 0.0) {
            stepTime = sprinting ? kStepInterval * 0.6 : kStepInterval
            if ("CSoundEngine" in getroottable()) {
                ::CSoundEngine.PlayAndForget("global/world/footstep", playerAt.X, playerAt.Y, playerAt.Z)
            }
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
        // Its collision capsule on the characters' layer: a creature body without shapes of its own collides with
        // everything, its own ragdoll's bodies too.
        walker.CreateCapsule(EPhysicsLayer.EPL_Character0, kWalkerRadius, 0.0, kWalkerHeight)
        ::CAgent.Add2World(walker, x, y, z)
        if (!StartWalkerBody()) {
            // A plain entity stands in for a model: it carries the walker's place for whatever looks at it.
            ::CAgent.SetDummyMesh(walker)
        }
        local creature = walker.GetCreatureBehavior()
        if (!::CBehaviorCreature.IsNull(creature)) creature.SetMovementSpeed(kWalkerSpeed, 1.0)
        walkerLeg = leg
        walkerWait = 0.0
        walkerDead = false
    }
    // The walker's body: the skinned mesh, its feet placed on the floor, and a blend tree of the walk and the
    // idle animation whose weights say which plays; an NPC with a skinned body is carried by its animation's own
    // motion, so the walk is what moves it. False when the build or the data has no skinned mesh.
    function StartWalkerBody() {
        if (!("CEntitySkinnedMesh" in getroottable())) return false
        local body = ::CEntitySkinnedMesh.CreateMesh(kWalkerBody, kWalkerBody, kWalkerBody)
        if (::CEntitySkinnedMesh.IsNull(body)) return false
        body.ShowAllChunks()
        walker.ControlEntity(body)
        walkerBody = body
        // Its feet are placed on the floor under them: a foot placement over each leg (the knee bends about the
        // bone's x), the ankle 7 cm up when planted; the body may come down 30 cm for a lower foot.
        body.IKSetFilterParams(6.0, 0.3)
        body.IKCreateFootPlacementSolver({
            KneeAngleMin = 0.0, KneeAngleMax = 150.0, KneeAxisBS = ::CPPVec(1.0, 0.0, 0.0),
            AnkleHeightPlanted = 0.07, AnkleHeightRaised = 0.25, AnkleHeightMin = 0.03, AnkleHeightMax = 0.7,
            RaycastDistanceDown = 0.6, RaycastDistanceUp = 0.6, UseFootLocking = 0,
            GroundAscendingGain = 8.0, GroundDescendingGain = 8.0, PlantedGain = 1.0, RaisedGain = 0.5,
            ErrorWeight = 0.5,
            LegLeft = { BoneFoot = "foot_l", BoneKnee = "calf_l", BoneHip = "thigh_l" },
            LegRight = { BoneFoot = "foot_r", BoneKnee = "calf_r", BoneHip = "thigh_r" }
        })
        local skeleton = body.GetSkeleton()
        if (!("CAnimNode" in getroottable()) || ::CAnimAnimatedSkeleton.IsNull(skeleton)) return true
        local tree = ::CAnimNode.CreateAnimNodeBlend(skeleton)
        walkerWalkNode = ::CAnimNode.CreateAnimNodeAnimation(skeleton, kWalkerWalk, true)
        walkerIdleNode = ::CAnimNode.CreateAnimNodeAnimation(skeleton, kWalkerIdle, true)
        tree.AddChild(walkerWalkNode)
        tree.AddChild(walkerIdleNode)
        skeleton.SetBlendTreeRoot(tree)
        ShowWalking(false)
        return true
    }
    function ShowWalking(on) {
        if (walkerWalkNode == null) return
        walkerWalkNode.SetWeight(on ? 1.0 : 0.0)
        walkerIdleNode.SetWeight(on ? 0.0 : 1.0)
    }
    // The level kills the walker: it stops where it is and its body falls as a ragdoll.
    function KillWalker() {
        if (walker == null || walkerDead) return false
        walkerDead = true
        walkerWait = -1.0
        ::CAgent.TaskStop(walker, EAgentStopReason.AI)
        // Its walking body leaves the physics world: standing where the walker fell, and kept awake by its
        // controller every frame, it would hold the ragdoll's bodies awake with it.
        ::CAgent.DetachPhysic(walker)
        if (walkerBody != null) walkerBody.EnableRagdoll()
        return true
    }
    // Sends the walker to its leg's end when the wait is over; a leg without a path is tried again later.
    function UpdateWalker(dt) {
        if (walker == null || walkerDead) return
        ShowWalking(walkerWait < 0.0)
        if (walkerWait < 0.0) return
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
    // Only once the level has started: the loading screen's fade-out runs frames before that, while the camera still
    // shows the entry (in the hall for a map or a save that begins there, whose zone must not thunder yet).
    function Update(dt) {
        if (!playing) return
        UpdateWalker(dt)
        if (benchmark != null) benchmark.Update(dt)
        UpdatePlayer(dt)
        UpdateHall(dt)
    }

    // --- The benchmark: the player carried along a route through the room, then through the hall, for 20 s. The
    // route keeps clear of the pillars, the crates, the walker's path and the gate.
    kBenchmarkRoute = [
        { at = [6.0, -6.0, 0.0], yaw = -0.785398, pitch = 0.0, time = 0.0 },
        { at = [6.0, 1.5, 0.0], yaw = 0.0, pitch = 0.0, time = 3.5 },
        { at = [0.5, -0.5, 0.0], yaw = -1.570796, pitch = -0.35, time = 6.5 },
        { at = [-2.5, -5.5, 0.0], yaw = -2.356194, pitch = 0.1, time = 10.0 },
        { at = [21.4, -4.6, 0.0], yaw = 0.785398, pitch = 0.0, time = 10.0 },
        { at = [28.5, -4.0, 0.0], yaw = 0.0, pitch = -0.1, time = 14.0 },
        { at = [29.5, 2.5, 0.0], yaw = -0.680678, pitch = 0.0, time = 17.0 },
        { at = [23.0, 3.0, 0.0], yaw = 2.356194, pitch = 0.15, time = 20.0 }
    ]
    benchmark = null
    // Where the benchmark map begins: the run starts where the player stands at the level's start.
    function StartBenchmark() {
        if (!("BenchmarkRun" in getroottable())) ::dofile("data/scriptsbin/benchmark.nut")
        benchmark = ::BenchmarkRun(kBenchmarkRoute, Stand.bindenv(this))
    }
    // The player stands at (x, y, z) looking along the yaw and the pitch (the camera alone without a player).
    function Stand(x, y, z, yaw, pitch) {
        if (player == null) {
            PlaceCamera(x, y, z, yaw, pitch)
            return
        }
        player.SetPosition(x, y, z)
        Face(yaw, pitch)
        FollowPlayer()
    }

    // --- The second hall ---

    // A zone over the rectangle [x0, y0, x1, y1] of the floor, 3 m high; null without trigger zones.
    function MakeZone(r) {
        if (!("CTriggerZone" in getroottable())) return null
        local zone = ::CTriggerZone.CreateNew(0)
        if (::CTriggerZone.IsNull(zone)) return null
        zone.SetHeight(3.0)
        foreach (p in [[r[0], r[1]], [r[2], r[1]], [r[2], r[3]], [r[0], r[3]]]) {
            zone.ComputePoint(::CPPVec(p[0], p[1], 0.0), ::CPPQuat(1.0, 0.0, 0.0, 0.0), ::CPPVec(0.0, 0.0, 0.0))
        }
        return zone
    }
    function StartHall() {
        hallBuilt = true
        gate = MakeZone(kGate)
        hallZone = MakeZone(kHall)
        local has = function(name) { return name in getroottable() }
        // Sparks rise from the floor, fall back and fade as they die; the emitter loops for ever and keeps
        // simulating while it is out of sight. Additive, so the fog's red shows through them.
        if (has("CEntityParticleEmitter")) {
            fountain = ::CEntityParticleEmitter.CreateEmptyEmitter()
            fountain.SetParticlesMax(400)
            fountain.SetEmitterLooped(true)
            fountain.SetEmitterTime(2.0)
            fountain.SetEmitterAlwaysSimulate(true)
            fountain.SetSpawnMultiplier(120.0)
            fountain.SetSpawnBoxSize(0.15, 0.15, 0.05)
            // Upwards, spread within a cone; the bounds stay fixed round the jet so it is always in the octree.
            fountain.SetAlignVelocity(1)
            fountain.SetVelocityLocalMin(0.0, 0.0, 1.0)
            fountain.SetVelocityLocalMax(0.0, 0.0, 1.0)
            fountain.SetVelocityDirection(1.0)
            fountain.SetVelocityConeMin(0.0)
            fountain.SetVelocityConeMax(18.0)
            fountain.SetLocalBoxFixed(true)
            fountain.SetLocalBoxMin(-2.5, -2.5, -0.5)
            fountain.SetLocalBoxMax(2.5, 2.5, 3.5)
            fountain.SetSpeedMultiplier(6.5)
            fountain.SetSpeedRandomness(0.25)
            fountain.SetAcceleration(0.0, 0.0, -9.81)
            fountain.SetLifeTime(1.0, 1.6)
            fountain.SetSizeMultiplier(0.14)
            fountain.SetColorBase(0xFFFFB060)
            // White-hot at birth, cooling to orange, fading out as they die.
            fountain.SetColorCurve("<curve_color><curve id=\"alpha\"><node position=\"(0,1)\"/>" +
                                   "<node position=\"(1,0)\"/></curve><curve id=\"color\">" +
                                   "<node position=\"(0,1,1,1)\"/><node position=\"(1,1,0.5,0.15)\"/></curve>" +
                                   "</curve_color>")
            fountain.SetBlendMode(1)
            fountain.SetWorldSpace(1)
            fountain.SetTextureDiffuse("demo_glow")
            fountain.Create()
            fountain.SetSpawnMultiplierInternal(1.0)
            fountain.SetPosition(kFountain[0], kFountain[1], kFountain[2])
            // The rain: drops spawned round the camera from the rain map's sky, falling until they meet what the
            // map says is below them.
            rain = ::CEntityParticleEmitter.CreateEmptyEmitter()
            rain.SetParticlesMax(1200)
            rain.SetEmitterLooped(true)
            rain.SetEmitterTime(1.0)
            rain.SetEmitterAlwaysSimulate(true)
            rain.SetSpawnType(3)
            rain.SetSpawnBoxSize(0.5, 7.0, 0.0)
            rain.SetSpawnMultiplier(900.0)
            rain.SetSpeedMultiplier(9.0)
            rain.SetVelocityDirection(0.0)
            rain.SetLifeTime(2.0, 2.0)
            // Thin streaks along the fall.
            rain.SetSizeMultiplier(0.25)
            rain.SetAspect(0.1)
            rain.SetAlignParticle(1)
            rain.SetColorBase(0xB0C8D8FF)
            rain.SetWorldSpace(1)
            rain.SetTextureDiffuse("demo_streak")
            rain.Create()
            rain.SetSpawnMultiplierInternal(1.0)
        }
        if ("QAreaLoader" in getroottable()) {
            ::QAreaLoader.SetRainEnabled(true)
            ::QAreaLoader.SetRainPitch(0.0)
            ::QAreaLoader.SetRainYaw(0.0)
            ::QAreaLoader.SetRainHeight(8.0)
            ::QAreaLoader.SetRainBoxMinMax(20.0, 32.0, -6.0, 6.0, -0.2, 12.0)
            ::QAreaLoader.RainMapLoad()
            if (rain != null) ::QAreaLoader.SetRainFXID(rain.GetId())
        }
        if (has("CEntityRainBox")) {
            rainBox = ::CEntityRainBox.CreateRainBox()
            rainBox.SetPosition(26.0, 0.0, 2.5)
            rainBox.SetSizeX(5.6)
            rainBox.SetSizeY(5.6)
            rainBox.SetSizeZ(2.5)
            rainBox.SetFallTexture("demo_streak")
            rainBox.SetSplashTexture("demo_glow")
            rainBox.SetFallSpeed(9.0)
        }
        if (has("CEntityFogVolume")) {
            fog = ::CEntityFogVolume.CreateFogVolume()
            fog.SetPosition(kFountain[0], kFountain[1], 1.6)
            fog.SetScale(1.4, 1.4, 1.6)
            fog.SetColor(0.9, 0.1, 0.05)
            fog.SetDensity(0.9)
            fog.SetMaxVal(0.85)
            // Fog volumes tint the particles seen through them; the switch is off until a level has one.
            ::CVar.GetVar("r_draw_fog_volumes").SetInt(1)
        }
        if (has("CEntityFlare")) {
            // The lamp's shaft hangs along its y axis, turned to point down.
            lamp = ::CEntityFlare.CreateFlare()
            lamp.SetPosition(kLamp[0], kLamp[1], kLamp[2])
            lamp.SetOrientation(0.707107, 0.707107, 0.0, 0.0)
            lamp.SetTexture("demo_glow")
            lamp.SetParams(0.9, 0.9, 0.0, 0.0, true, 0.0, 0)
            lamp.SetColor(1.0, 0.85, 0.55, 1.5)
            lamp.SetDistanceParams(0.1, 0.2, 100.0, 200.0)
            lamp.SetAngleParams(90.0, 90.0)
            lamp.SetVolumetricTexture("demo_glow")
            lamp.SetVolumetricNoiseTexture(0, "noise")
            lamp.SetVolumetricSize(0.7, 1.5)
            lamp.SetVolumetricColor(1.0, 0.85, 0.55, 2.0)
            lamp.SetVolumetricDistanceParams(0.0, 1.0, 500.0, 500.0)
            lamp.SetVolumetricNoiseParams(0, 1.0, 2.0, 0.2, 0.0, 0.0, false, false)
            // A glare drawn over the screen where the sky's bright spot is seen, faded in by its occlusion test.
            glare = ::CEntityFlare.CreateFlare()
            glare.SetPosition(kGlare[0], kGlare[1], kGlare[2])
            glare.SetTexture("demo_glow")
            glare.SetParams(3.0, 1.5, 0.0, 0.0, true, 0.0, 16)
            glare.SetColor(0.6, 0.8, 1.0, 1.0)
            glare.SetDistanceParams(0.1, 0.2, 100.0, 200.0)
            glare.SetOcclusionFadeSpeed(1.0)
        }
        if (has("CEntityLightning")) {
            bolt = ::CEntityLightning.CreateLightning()
            bolt.SetPosition(kBolt[0], kBolt[1], kBolt[2])
            bolt.SetStartPosition(0.0, 0.0, 2.4)
            bolt.SetEndPosition(0.0, 0.0, -2.6)
            bolt.SetTexture("demo_glow")
            bolt.SetSegmentLength(0.35)
            bolt.SetSegmentWidth(0.15)
            bolt.SetSegmentWidthScaleAtStart(1.0)
            bolt.SetSegmentLengthScale(1.0)
            bolt.SetSegmentMaxMoveDist(0.25)
            bolt.SetStartRadius(0.3)
            bolt.SetEndRadius(0.3)
            bolt.SetStartMoveSpeed(2.0, 4.0)
            bolt.SetEndMoveSpeed(2.0, 4.0)
            bolt.SetMovingTexWidth(0.3)
            bolt.SetMovingTexturePerMeter(0.5)
            bolt.SetMovingTextureSpeed(1.0)
            bolt.SetSegmentMoveTime(0.05, 0.1)
            bolt.SetSegmentNotMoveTime(0.05, 0.1)
            bolt.SetVisibleTime(10.0, 10.0)
            bolt.SetHiddenTime(0.1, 0.1)
            bolt.SetArmSize(0.5)
            bolt.SetArmTimeBetween(0.02, 0.04)
            bolt.SetArmLifeTime(1.0, 1.0)
            bolt.SetArmScale(0.6, 1.0)
            bolt.SetArmAngle(0.4, 0.8)
            bolt.SetArmPosition(0.1, 0.9)
            bolt.SetActive(false)
            bolt.Create()
            boltTime = kBoltPeriod
        }
        if (has("CEntityAnimatix")) {
            // The PDA's page on the north wall, facing into the hall.
            screen = ::CEntityAnimatix.Create("hud\\pda_entry_demo", "", "")
            screen.SetPosition(kScreen[0], kScreen[1], kScreen[2])
            screen.SetOrientation(0.707107, 0.707107, 0.0, 0.0)
            screen.SetScale(2.0)
            screen.SetAlwaysTick(true)
            screen.Start()
        }
        if (has("CEntityCable") && has("CCurvesManager") && "CreateCurve3D" in ::CCurvesManager) {
            // Hung in three sagging spans between four hooks on the north wall.
            cableCurve = ::CCurvesManager.CreateCurve3D(32)
            local hooks = [[21.0, 5.4, 4.4], [22.6, 5.4, 3.7], [24.2, 5.4, 4.4], [25.8, 5.4, 3.7], [27.4, 5.4, 4.4]]
            foreach (i, hook in hooks) ::CCurvesManager.AddNode3D(cableCurve, hook[0], hook[1], hook[2], i * 0.25)
            cable = ::CEntityCable.CreateCable()
            cable.SetCurve(cableCurve)
            cable.Create()
            cable.SetActive(true)
        }
        hallCrate = MakeHallCrate()
        StartFlyer()
        QuietHall()
    }
    // Until the zone sees the player come in, the effects are paused, the bolt waits and the hall has not
    // thundered (a loaded game says whether it has).
    function QuietHall() {
        inHall = false
        striking = false
        thundered = false
        if (bolt != null) bolt.SetActive(false)
        boltTime = kBoltPeriod
        ShowHallEffects(false)
    }
    // The warm-up's frames ran the world: the crate fell and the sparks rose. Play starts the hall as StartHall
    // made it: the crate dropped anew from its height and the emitters empty.
    function RewindHall() {
        if (hallCrate != null) {
            ::CPhysicsSystemController.DetachFromWorld(hallCrate)
            hallCrate = MakeHallCrate()
        }
        foreach (emitter in [fountain, rain]) if (emitter != null) emitter.Reset()
    }
    // The crate by the west wall, dropped from its height.
    function MakeHallCrate() {
        return MakeCrate(::CPPVec(kHallCrate[0], kHallCrate[1], kHallCrate[2]), ::CPPQuat(0.92388, 0.0, 0.0, 0.382683))
    }
    // The flyer's zone and the flyer wandering in it at its start's height.
    function StartFlyer() {
        if (!("CAgent" in getroottable()) || !("CTriggerZone" in getroottable())) return
        local zone = ::CTriggerZone.CreateNew(ETriggerType.FLYER)
        if (::CTriggerZone.IsNull(zone)) return
        flyerZone = zone
        local r = kFlyerZone
        zone.SetHeight(kFlyerHeight)
        foreach (p in [[r[0], r[1]], [r[2], r[1]], [r[2], r[3]], [r[0], r[3]]]) {
            zone.ComputePoint(::CPPVec(p[0], p[1], kFlyerFloor), ::CPPQuat(1.0, 0.0, 0.0, 0.0), ::CPPVec(0.0, 0.0, 0.0))
        }
        zone.SetGroupId(kFlyerGroup)
        zone.PostConstruction()
        flyer = ::CAgent.Create(kFlyerId, EAgentBehaviorType.FLYER)
        if (::CAgent.IsNull(flyer)) {
            flyer = null
            return
        }
        ::CAgent.Add2World(flyer, kFlyerStart[0], kFlyerStart[1], kFlyerStart[2])
        ::CAgent.SetDummyMesh(flyer)
        local wings = flyer.GetFlyerBehavior()
        if (::CBehaviorFlyer.IsNull(wings)) return
        wings.SetZoneId(kFlyerGroup)
        wings.SetMovementSpeed(kFlyerSpeed, 2.0)
        wings.AssignTask_Idle(1.0, kFlyerStart[2])
    }
    // The hall's effects are seen only from inside it: outside they pause (the rain would fall in the room).
    function ShowHallEffects(on) {
        if (rain != null) {
            rain.SetPaused(!on)
            rain.SetVisible(on)
        }
    }
    // Before the player enters (the loading screen's warm-up): the hall is built and seen first, with its effects
    // running, the bolt striking and the mark on the wall, while the loading picture still covers the screen, so
    // its shaders, textures and effects are ready before play and its first sight does not stall a frame. Then the
    // picture behind the key prompt: the camera where the player will stand.
    function Preview(entry) {
        camera = ("CEntity" in getroottable() && "GetCamera" in ::CEntity) ? ::CEntity.GetCamera() : null
        previewEntry = entry
        // Where the level's script put the camera, for an entry that places none.
        previewFrom = null
        if (camera != null) previewFrom = { at = camera.GetPosition(), turn = camera.GetOrientation() }
        if (!hallBuilt) StartHall()
        sightFrames = 0
        seeingHall = true
        ShowHallEffects(true)
        if (bolt != null) bolt.SetActive(true)
        PlaceCamera(kHallStart[0], kHallStart[1], kHallStart[2], kHallYaw, 0.0)
    }
    // The warm-up's frames: the hall stays in view for a few frames with the fog volume's tint and a few without
    // (the particles draw another way when no fog volume is in sight), then the entry's picture.
    function WarmupUpdate(dt) {
        if (!seeingHall) return
        if (mark == 0) PlaceMark()
        ++sightFrames
        if (sightFrames == kHallSightFrames && fog != null) ::CVar.GetVar("r_draw_fog_volumes").SetInt(0)
        if (sightFrames >= 2 * kHallSightFrames) EndHallSight()
    }
    // Ends the hall's first sight: after its frames, when the warm-up pauses before the key prompt, or when it ends.
    function EndHallSight() {
        if (!seeingHall) return
        seeingHall = false
        if (fog != null) ::CVar.GetVar("r_draw_fog_volumes").SetInt(1)
        QuietHall()
        ShowEntry(previewEntry)
    }
    // The camera where the player will stand, at the saved place or where the map begins. Without a player the
    // enter functions place the camera.
    function ShowEntry(entry) {
        if (camera != null && previewFrom != null) {
            local at = previewFrom.at, turn = previewFrom.turn
            camera.SetPosition(at.X, at.Y, at.Z)
            camera.SetOrientation(turn.W, turn.X, turn.Y, turn.Z)
        }
        if (entry == null) return
        local restore = entry.restore
        if (typeof restore == "table" && "player" in restore) {
            local saved = restore.player
            PlaceCamera(saved.x, saved.y, saved.z, saved.yaw, saved.pitch)
        } else if (entry.enter != null && entry.enter in this) {
            this[entry.enter].call(this)
        }
    }
    // Takes the player to where its feet stand at `start`, looking along the yaw, level.
    function EnterAt(start, yaw) {
        if (player != null) {
            player.SetPosition(start[0], start[1], start[2])
            Face(yaw, 0.0)
            FollowPlayer()
        } else {
            PlaceCamera(start[0], start[1], start[2], yaw, 0.0)
        }
    }
    // The hall's south-west corner, looking across it; the maps' arenas where each begins.
    function EnterHall() { EnterAt(kHallStart, kHallYaw) }
    function EnterPad() { EnterAt(kPadStart, kPadYaw) }
    function EnterBossArena() { EnterAt(kBossArenaStart, kBossArenaYaw) }
    function EnterFactory() { EnterAt(kFactoryStart, kFactoryYaw) }
    // The bolt strikes for a moment every few seconds.
    function Strike() {
        if (bolt == null) return
        bolt.SetActive(true)
        striking = true
        boltTime = kBoltStrike
    }
    // The mark goes where the ray meets the east wall, once the physics world has stepped.
    function PlaceMark() {
        if (mark != 0 || !("QDecal" in getroottable()) || !("QPhysic" in getroottable())) return
        local from = kMarkRay[0], to = kMarkRay[1]
        // The trace resolves the hit's triangle and material: the decal is cut from that part of the mesh.
        local hit = ::QPhysic.Trace(from[0], from[1], from[2], to[0], to[1], to[2], EPhysicsLayer.All_LevelGeometry,
                                    true)
        mark = ::QDecal.Spawn("demo_mark", hit, 1.6, false, 0.0, 0.0, false)
        // A ray that hits nothing (geometry not in the physics world yet) is cast again on the next frame.
    }
    // The gate takes the player to the hall; coming into the hall shows its effects (and thunders the first time),
    // leaving it pauses them. Judged where the player stands (the camera without a player).
    function UpdateZones() {
        local at = null
        if (player != null) at = playerAt
        else if (camera != null) at = camera.GetPosition()
        if (at == null) return
        if (gate != null && gate.IsInside(at.X, at.Y, at.Z + 0.6)) EnterHall()
        local inside = hallZone != null && hallZone.IsInside(at.X, at.Y, at.Z + 0.6)
        if (inside == inHall) return
        inHall = inside
        ShowHallEffects(inside)
        if (inside && !thundered) {
            thundered = true
            print("The player came into the second hall\n")
            if ("CSoundEngine" in getroottable()) ::CSoundEngine.PlayAndForget(kThunder, kBolt[0], kBolt[1], kBolt[2])
            Strike()
        }
    }
    function UpdateHall(dt) {
        if (mark == 0) PlaceMark()
        UpdateZones()
        if (bolt != null) {
            boltTime -= dt
            if (boltTime <= 0.0 && !striking) {
                Strike()
            } else if (boltTime <= 0.0) {
                bolt.SetActive(false)
                striking = false
                boltTime = kBoltPeriod
            }
        }
    }
    function ReleaseHall() {
        hallBuilt = false
        seeingHall = false
        // The flyer leaves its zone before the zone goes.
        if (flyer != null) ::CAgent.Delete(flyer)
        flyer = null
        foreach (zone in [gate, hallZone, flyerZone]) if (zone != null) ::CTriggerZone.Destroy(zone.GetId())
        gate = null
        hallZone = null
        flyerZone = null
        if (hallCrate != null) ::CPhysicsSystemController.DetachFromWorld(hallCrate)
        hallCrate = null
        if (mark > 0) ::QDecal.Destroy(mark, 0.0)
        mark = 0
        foreach (emitter in [fountain, rain]) if (emitter != null) ::CEntityParticleEmitter.Delete(emitter)
        foreach (flare in [lamp, glare]) if (flare != null) ::CEntityFlare.Delete(flare)
        if (rainBox != null) ::CEntityRainBox.Delete(rainBox)
        if (fog != null) ::CEntityFogVolume.Delete(fog)
        if (bolt != null) ::CEntityLightning.Delete(bolt)
        if (screen != null) ::CEntityAnimatix.Delete(screen)
        if (cable != null) ::CEntityCable.Delete(cable)
        fountain = null
        rain = null
        rainBox = null
        fog = null
        lamp = null
        glare = null
        bolt = null
        screen = null
        cable = null
        if (cableCurve >= 0) ::CCurvesManager.DeleteCurve(cableCurve)
        cableCurve = -1
        if ("QAreaLoader" in getroottable()) {
            ::QAreaLoader.SetRainFXID(0)
            ::QAreaLoader.SetRainEnabled(false)
        }
        if ("CVar" in getroottable()) ::CVar.GetVar("r_draw_fog_volumes").SetInt(0)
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
            state.walker <- { x = stand.X, y = stand.Y, z = stand.Z, leg = walkerLeg, dead = walkerDead }
            // A dead walker's ragdoll: its bodies where they lie.
            if (walkerDead && walkerBody != null) {
                local bodies = ::CEntitySkinnedMesh.SerializeRagdollState(walkerBody)
                if (bodies != null) state.walker.ragdoll <- bodies
                // At rest when its bodies sleep (a sleeping body has no speed): the load lays it down asleep.
                state.walker.ragdollAtRest <- walkerBody.GetRootBoneVelocity() == 0.0
            }
        }
        state.crate <- SaveCrate(crate)
        state.hallCrate <- SaveCrate(hallCrate)
        // The hall's effects are made anew by Start with their settings; what the save keeps is whether the hall
        // has thundered yet, and where the player stands says whether they run or are paused.
        state.thundered <- thundered
        return state
    }
    // The save does not carry agents: the player and the walker that Start made are put back where the save found
    // them, the player looking the same way and the walker bound for the same end, or killed again with its
    // ragdoll's bodies where they lay; the crates lie where they lay. A player loaded in the hall finds its effects
    // running at once, without a second thunder.
    function Load(state) {
        if (typeof state != "table") return
        if ("thundered" in state) thundered = state.thundered == true
        if ("crate" in state) crate = LoadCrate(crate, state.crate)
        if ("hallCrate" in state) hallCrate = LoadCrate(hallCrate, state.hallCrate)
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
            if ("dead" in saved && saved.dead == true) {
                KillWalker()
                if (walkerBody != null && "ragdoll" in saved) {
                    ::CEntitySkinnedMesh.UnserializeRagdollState(walkerBody, saved.ragdoll)
                    if ("ragdollAtRest" in saved && saved.ragdollAtRest) ::CEntitySkinnedMesh.DeactivateRagdoll(walkerBody)
                }
            }
        }
        UpdateZones()
    }
    function Release() {
        playing = false
        if (player != null) {
            ::CAgent.MakePlayerControlable(player, false)
            ::CAgent.Delete(player)
        }
        player = null
        playerAt = null
        // The walker's body and its tree go with the agent.
        walkerWalkNode = null
        walkerIdleNode = null
        walkerBody = null
        if (walker != null) ::CAgent.Delete(walker)
        walker = null
        if (crate != null) ::CPhysicsSystemController.DetachFromWorld(crate)
        crate = null
        ReleaseHall()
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
