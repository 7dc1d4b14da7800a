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
// now and then, a crate dropped in the corner behind the camera falls to the floor, and the wind blows in through
// the opening. The state kept in a save is where the player stands.
local level = {
    kWalkSpeed = 2.0
    kStepInterval = 0.45
    // The walls' inner faces are at +-7.6 m: the player keeps half a metre from them.
    kWalkLimit = 7.1
    kCrate = "data\\props\\crate"
    lights = lights
    camera = null
    crate = null
    stepTime = 0.0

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
    }
    function Update(dt) {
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
        return { x = at.X, y = at.Y, z = at.Z }
    }
    function Load(state) {
        if (camera != null && typeof state == "table") camera.SetPosition(state.x, state.y, state.z)
    }
    function Release() {
        if (crate != null) ::CPhysicsSystemController.DetachFromWorld(crate)
        crate = null
        foreach (light in lights) ::CEntity.Delete(light)
        lights = []
        camera = null
    }
}
return level
