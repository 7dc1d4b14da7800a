// Run with "scrun demo_gate" in the demo level: puts the player in the gate zone of the room's south-west corner,
// which takes it to the second hall on the level's next update.
local level = ("q_World" in getroottable() && ::q_World.area != null) ? ::q_World.area.qm_Level : null
if (level == null || level.player == null) {
    print("demo_gate: no player in the demo level\n")
    return
}
level.player.SetPosition(-6.8, -6.8, 0.0)
