// The benchmark run: a level's view carried along a fixed route for a fixed time while the frame rate is measured,
// then the figures handed on: to the results file when the program runs as a benchmark, else to the statistics
// page.

// A route is a list of keys { at = [x, y, z], yaw, pitch, time }: where the view stands, which way it looks and
// when (seconds of game time from the start), in rising time. Two keys with the same time cut from one place to
// the next. `place` is the level's function that puts the view at (x, y, z) looking along (yaw, pitch).
class BenchmarkRun {
    route = null
    place = null
    // Seconds of game time since the start; the route's last key's time ends the run.
    time = 0.0
    // Frames measured, the real seconds they took, and the least and most frames per second of one frame.
    frames = 0
    seconds = 0.0
    least = 0.0
    most = 0.0
    finished = false
    // Whether a frame of the route has been drawn: the first update sees the frame that started the run, which
    // built the level (its entities, bodies and agents) rather than drawing the route, and is not measured.
    measuring = false

    constructor(keys, placeView) {
        route = keys
        place = placeView
        Start()
    }

    // From the route's beginning, nothing measured yet. The run is watched, not played: input waits until the
    // figures are shown (the statistics page takes the block off again).
    function Start() {
        time = 0.0
        frames = 0
        seconds = 0.0
        least = 0.0
        most = 0.0
        finished = false
        measuring = false
        if ("QSystem" in getroottable() && "SetBlockEvents" in ::QSystem) ::QSystem.SetBlockEvents(true)
        Show(0.0)
    }

    // One frame of the level: the frame just drawn is measured, then the view moves on by the game time.
    function Update(dt) {
        // The statistics page pauses the level until it is left; the level runs on under a finished run only
        // when the page's Run again restarted it: the run begins again.
        if (finished) {
            Start()
            return
        }
        if (measuring) Measure(::QTimer.GetEngineDelta())
        measuring = true
        time += dt
        if (time >= route.top().time) {
            Finish()
            return
        }
        Show(time)
    }

    // A frame that took `real` seconds of real time.
    function Measure(real) {
        if (real <= 0.0) return
        local rate = 1.0 / real
        if (frames == 0 || rate < least) least = rate
        if (frames == 0 || rate > most) most = rate
        frames += 1
        seconds += real
    }

    // The frames per second over the whole run.
    function Average() { return seconds > 0.0 ? frames / seconds : 0.0 }

    function Finish() {
        finished = true
        Show(route.top().time)
        if (::QSystem.IsBenchmarkMode()) {
            ::QSystem.ShutdownBenchmarkMode(Average(), least, most)
        } else {
            ::QMenu.BenchmarkCompleted(least, most, Average())
        }
    }

    // The view where the route is at the time: between the two keys round it, turned the short way.
    function Show(at) {
        local i = 1
        while (i < route.len() - 1 && route[i].time <= at) ++i
        local from = route[i - 1], to = route[i]
        local span = to.time - from.time
        local t = span > 0.0 ? (at - from.time) / span : 1.0
        if (t < 0.0) t = 0.0
        if (t > 1.0) t = 1.0
        local turn = to.yaw - from.yaw
        while (turn > PI) turn -= 2.0 * PI
        while (turn < -PI) turn += 2.0 * PI
        place(from.at[0] + (to.at[0] - from.at[0]) * t, from.at[1] + (to.at[1] - from.at[1]) * t,
              from.at[2] + (to.at[2] - from.at[2]) * t, from.yaw + turn * t,
              from.pitch + (to.pitch - from.pitch) * t)
    }
}
