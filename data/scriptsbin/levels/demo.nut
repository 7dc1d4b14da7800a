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

// The lights are script entities; a build without their class keeps the sun and the ambient light alone.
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
