// The application's script functions: QSystem, QInput, Console, CVar, and QTimer's engine clock.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "../script_bind/ScriptApiTestSupport.h"
#include "ShellCallTrace.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/KeyCodes.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "app/SystemScriptApi.h"
#include "console/CVar.h"
#include "console/CVarTable.h"
#include "console/Console.h"
#include "platform/pad/FakePadBackend.h"
#include "script/host/ScriptCall.h"

namespace {

// The script host started over the global application object, whose touched fields are put back afterwards.
class SystemScriptApiTest : public ::testing::Test {
protected:
    // The host must be up before a script can run. The null check is fatal, so without a VM the
    // setup ends there and the test body is skipped.
    void SetUp() override {
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        // The braces fill m_saved by position, so this list has to keep the order in which the
        // struct below declares its members. A new field needs a place in both, and a line in
        // TearDown.
        m_saved = {system().m_pauseFlags,    system().m_startupProgress.load(),
                   system().m_timeScale,     system().m_bulletTime,
                   system().m_inputBlocked,  system().m_gameTime,
                   system().m_gameFrameTime, system().m_runningTime,
                   system().m_realFrameTime};
    }
    // The host is destroyed before the fields go back, so whatever its shutdown changes in them is
    // overwritten by the saved values.
    void TearDown() override {
        DestroyScriptHost();
        system().m_pauseFlags = m_saved.pauseFlags;
        system().m_startupProgress = m_saved.progress;
        system().m_timeScale = m_saved.timeScale;
        system().m_bulletTime = m_saved.bulletTime;
        system().m_inputBlocked = m_saved.blocked;
        system().m_gameTime = m_saved.gameTime;
        system().m_gameFrameTime = m_saved.gameFrameTime;
        system().m_runningTime = m_saved.runningTime;
        system().m_realFrameTime = m_saved.realFrameTime;
        // From here on nothing comes from the snapshot: the queue and player input are emptied,
        // and the two fields get fixed values. A test that needs another starting value has to set
        // it itself.
        system().ClearInputEvents();
        system().InputManager().ClearPlayerInput();
        system().InputManager().m_lookSpeedScale = 1.0f;
        system().InputManager().m_playerBlocked = false;
    }
    static CSystem& system() { return GetSystem(); }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "system_api_test.nut"); }
    // The result travels through the root table: the script stores the expression in the slot _r,
    // which `<-` creates or overwrites, and the native side reads it back. The check is not fatal,
    // so after a script error the function still returns whatever the slot holds.
    static bool Bool(const std::string& e) {
        EXPECT_TRUE(Run("::_r <- (" + e + ")")) << e;
        return ScriptApiTestSupport::Root().GetBoolByName("_r");
    }
    // Works like Bool, but tofloat() turns an integer result into a float first, so a script
    // counter of 2 compares equal to 2.0f. The check is an EXPECT because the ASSERT macros only
    // compile in functions that return void.
    static float Float(const std::string& e) {
        EXPECT_TRUE(Run("::_r <- (" + e + ").tofloat()")) << e;
        return ScriptApiTestSupport::Root().GetFloatByName("_r");
    }

private:
    struct {
        uint32_t pauseFlags;
        float progress, timeScale, bulletTime;
        bool blocked;
        double gameTime;
        float gameFrameTime;
        double runningTime;
        float realFrameTime;
    } m_saved{};
};

TEST_F(SystemScriptApiTest, TheFiveClassesAreComplete) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"QSystem", "QInput", "Console", "CVar"})
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
}

// The script owns the PAUSE_MENU bit alone, while IsPaused answers for the whole mask. With the
// loading bit added, SetPaused(false) takes the mask down to PAUSE_LOADING and the script still
// reads true.
TEST_F(SystemScriptApiTest, PauseTouchesOnlyTheScriptBit) {
    system().m_pauseFlags = 0;
    // A paused change tells the script world; the second call changes nothing and tells no one.
    std::vector<std::string> calls;
    // The lambda captures nothing, so the vector reaches it through the context pointer. Each call
    // is stored as the callee, a space and the arguments, which gives the text "SetPaused true"
    // counted below.
    SetShellCallSink(
        [](void* context, const char* callee, const char* args) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(callee) + " " + args);
        },
        &calls);
    const bool ran = Run("QSystem.SetPaused(true); QSystem.SetPaused(true);");
    // The sink is removed before the fatal check, because a failed ASSERT returns at once and
    // would leave the sink with a pointer to a vector that no longer exists.
    SetShellCallSink(nullptr, nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetPaused true"), 1);
    EXPECT_EQ(system().m_pauseFlags, uint32_t(CSystem::PAUSE_MENU));
    EXPECT_TRUE(Bool("QSystem.IsPaused()"));
    system().m_pauseFlags |= CSystem::PAUSE_LOADING;
    ASSERT_TRUE(Run("QSystem.SetPaused(false);"));
    EXPECT_EQ(system().m_pauseFlags, uint32_t(CSystem::PAUSE_LOADING));
    EXPECT_TRUE(Bool("QSystem.IsPaused()"));
}

// The script reports its progress from 0 to 1, but owns only the part of the bar from 0.05 to
// 0.75. The test pins these two ends.
TEST_F(SystemScriptApiTest, StartupProgressMapsToTheBar) {
    ASSERT_TRUE(Run("QSystem.SetInitScriptProgress(0)"));
    EXPECT_FLOAT_EQ(system().m_startupProgress.load(), 0.05f);
    ASSERT_TRUE(Run("QSystem.SetInitScriptProgress(1)"));
    EXPECT_FLOAT_EQ(system().m_startupProgress.load(), 0.75f);
}

// One queued key event is carried through three calls. False to false keeps it, false to true
// keeps it as well, and only the step from true back to false drops it.
TEST_F(SystemScriptApiTest, BlockEventsEmptiesTheQueueOnlyOnAChangeToFalse) {
    system().m_inputBlocked = false;
    system().ClearInputEvents();
    system().PushInputEvent(CInputEvent::KEY, 10, 1, 0);
    ASSERT_TRUE(Run("QSystem.SetBlockEvents(false)"));
    EXPECT_EQ(system().QueuedInputEventCount(), 1u);
    ASSERT_TRUE(Run("QSystem.SetBlockEvents(true)"));
    EXPECT_TRUE(system().m_inputBlocked);
    EXPECT_EQ(system().QueuedInputEventCount(), 1u);
    ASSERT_TRUE(Run("QSystem.SetBlockEvents(false)"));
    EXPECT_EQ(system().QueuedInputEventCount(), 0u);
}

// The look speed gets the reciprocal of the time scale, so 0.25 gives 1 / 0.25 = 4. Zero,
// negative, infinite and NaN scales must leave both values as they were, since either one alone
// would put them out of step.
TEST_F(SystemScriptApiTest, BulletTimeScalesGameTimeAndKeepsABadScaleOut) {
    ASSERT_TRUE(Run("QSystem.SetBulletTime(0.25)"));
    EXPECT_EQ(system().m_timeScale, 0.25f);
    EXPECT_EQ(system().InputManager().m_lookSpeedScale, 4.0f);
    EXPECT_EQ(Float("QSystem.GetBulletTime()"), 0.25f);
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        // The value is handed over through the root table because infinity and NaN cannot be
        // written as number literals in the script text.
        ScriptApiTestSupport::Root().SetFloatByName("bad", bad);
        ASSERT_TRUE(Run("QSystem.SetBulletTime(::bad)"));
        EXPECT_EQ(system().m_timeScale, 0.25f) << bad;
        EXPECT_EQ(system().InputManager().m_lookSpeedScale, 4.0f) << bad;
    }
}

TEST_F(SystemScriptApiTest, UnderBulletTimeTheTurnKeysKeepTheirRealTimeSpeed) {
    CInputManager& input = system().InputManager();
    input.SetActionHeld(ACTION_ROTATE_LEFT, true);
    ASSERT_TRUE(Run("QSystem.SetBulletTime(0.5)"));
    input.UpdateLook(0, 1.0f / 60.0f, 0.0f, 0.0f);
    // One step of 1/60 s turns the view by pi/60, which is pi radians a second. If the factor 0.5
    // or its reciprocal 2 showed in the result, the yaw would be pi/120 or pi/30, far outside the
    // tolerance.
    EXPECT_NEAR(input.m_lookYaw, 3.14159265f / 60.0f, 1e-6f);
    // TearDown does not put the yaw back by name, and the input manager is shared with the other
    // tests.
    input.m_lookYaw = 0.0f;
}

TEST_F(SystemScriptApiTest, BenchmarkEndWritesTheResultsFileAndQuits) {
    EXPECT_EQ(SystemScript::FormatBenchmarkResults(60.0f, 30.0f, 90.0f),
              String("Korvane benchmark results:\r\nAverage FPS = 60.00\r\nMin FPS = 30.00\r\nMax FPS = 90.00\r\n"));
    TempFolder folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // The results file is named without a folder and so lands in the working directory. The test
    // moves into a temporary folder to catch it there.
    ASSERT_EQ(chdir(folder.Path("").c_str()), 0);
    const bool benchmark = system().m_benchmarkMode;
    system().m_benchmarkMode = true;  // no profile save on the way out
    system().m_running = true;
    // The lowest rate is passed as the script integer 42 and still has to come out as 42.00.
    const bool ran = Run("QSystem.ShutdownBenchmarkMode(61.5, 42, 88.25)");
    // The working directory and the benchmark mode belong to the whole process, so both go back
    // before the fatal check can leave the test.
    EXPECT_EQ(chdir(previous), 0);
    system().m_benchmarkMode = benchmark;
    ASSERT_TRUE(ran);
    EXPECT_FALSE(system().m_running);
    EXPECT_EQ(folder.ReadFile("benchmark_results.txt"),
              "Korvane benchmark results:\r\nAverage FPS = 61.50\r\nMin FPS = 42.00\r\nMax FPS = 88.25\r\n");
}

// The demo's benchmark run measures the frames of its route on the engine clock. Its first update sees the frame
// that started it, which built the level (two seconds here), and leaves it out of the figures.
TEST_F(SystemScriptApiTest, TheDemoBenchmarkRunMeasuresOnlyTheFramesOfItsRoute) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/scriptsbin/benchmark.nut");
    std::stringstream script;
    script << in.rdbuf();
    // A stream that could not be opened yields an empty text, which would run without an error and
    // define nothing. This check makes a missing file show up here.
    ASSERT_FALSE(script.str().empty());
    ASSERT_TRUE(Run(script.str()));
    // The route has two points nine units and nine seconds apart. The callback that receives the
    // view does nothing, as only the figures are of interest.
    ASSERT_TRUE(
        Run("::run <- BenchmarkRun([{ at = [0.0, 0.0, 0.0], yaw = 0.0, pitch = 0.0, time = 0.0 },"
            "{ at = [9.0, 0.0, 0.0], yaw = 0.0, pitch = 0.0, time = 9.0 }], function(x, y, z, yaw, pitch) {})"));
    // Update is given a steady step of 0.1, while the figures come from the real frame time. If
    // this first frame counted, it would pull the least rate down to 1 / 2 = 0.5; without it,
    // eight frames of 0.1 s give 10 for both the least and the average.
    system().m_realFrameTime = 2.0f;
    ASSERT_TRUE(Run("::run.Update(0.1)"));
    system().m_realFrameTime = 0.1f;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Run("::run.Update(0.1)"));
    EXPECT_EQ(Float("::run.frames"), 8.0f);
    EXPECT_NEAR(Float("::run.least"), 10.0f, 0.01f);
    EXPECT_NEAR(Float("::run.Average()"), 10.0f, 0.01f);
    // Nine updates of 0.1 s are far from the end of the nine-second route.
    EXPECT_FALSE(Bool("::run.finished"));
}

// A fake backend records the motor calls. The connected state and the vibration variable are both
// forced on, so the result does not depend on a real pad or on the settings in force.
TEST_F(SystemScriptApiTest, ShakeLevelDrivesBothMotors) {
    iq::pad::CFakePadBackend backend;
    CGamepad& pad = GetGamepad();
    pad.AttachBackend(&backend);
    const bool connected = pad.m_connected;
    const int32_t vibration = s_pad_vibration.GetInt();
    pad.m_connected = true;
    s_pad_vibration.SetInt(1);
    const bool ran = Run("QSystem.SetShakeLevel(0.5)");
    pad.m_connected = connected;
    s_pad_vibration.SetInt(vibration);
    // The backend is a local object, so the global pad has to let go of it before the test
    // returns, also when one of the checks below fails. Its recorded calls can still be read after
    // that.
    pad.AttachBackend(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_FALSE(backend.MotorCalls().empty());
    EXPECT_EQ(backend.MotorCalls().back(), (iq::pad::CFakePadBackend::SMotorCall{0, 32767, 32767}));
}

// The world's entry points reach the object the scripts registered last; none after a null.
TEST_F(SystemScriptApiTest, RegisteredWorldGetsTheFrameCalls) {
    ASSERT_TRUE(
        Run("::updates <- 0; ::w <- { function Update(step) { ::updates++; } };"
            "QSystem.RegisterWorld(::w)"));
    CallWorldUpdate(0.016f);
    CallWorldUpdate(0.016f);
    EXPECT_EQ(Float("::updates"), 2.0f);
    // The script still holds the table in ::w, so the unchanged count shows that the registration
    // is gone and not merely that the table was destroyed.
    ASSERT_TRUE(Run("QSystem.RegisterWorld(null)"));
    CallWorldUpdate(0.016f);
    EXPECT_EQ(Float("::updates"), 2.0f);
}

TEST_F(SystemScriptApiTest, EngineTimeIsRealTime) {
    // A frame of 40 ms at bullet time 0.25: the game clock moves 10 ms, the engine clock the real 40 ms.
    system().m_runningTime = 12.5;
    system().m_realFrameTime = 0.04f;
    system().m_gameTime = 3.0;
    system().m_gameFrameTime = 0.01f;
    // The four clock fields hold four different numbers, so a getter that reads the wrong one is
    // noticed. Each value is only passed through, which is why exact comparison works.
    EXPECT_EQ(Float("QTimer.GetEngineTime()"), 12.5f);
    EXPECT_EQ(Float("QTimer.GetEngineDelta()"), 0.04f);
    // In pause the game clock stands still; the engine clock does not.
    system().m_gameFrameTime = 0.0f;
    EXPECT_EQ(Float("QTimer.GetEngineDelta()"), 0.04f);
}

TEST_F(SystemScriptApiTest, InputState) {
    CInputManager& input = system().InputManager();
    input.SetActionHeld(ACTION_MOVE_FORWARD, true);
    input.UpdateMovementVector();
    EXPECT_TRUE(Bool("QInput.GetButtonState(4)"));
    EXPECT_TRUE(Bool("QInput.MovingForward()"));
    // Outside the table there is no action.
    EXPECT_FALSE(Bool("QInput.GetButtonState(15)"));
    EXPECT_FALSE(Bool("QInput.GetButtonState(-1)"));
    // The movement vector is not updated again after this call, so the reset has to reach the
    // answer of MovingForward as well as the held action.
    ASSERT_TRUE(Run("QInput.Reset()"));
    EXPECT_FALSE(Bool("QInput.MovingForward()"));
    EXPECT_FALSE(Bool("QInput.GetButtonState(4)"));

    input.m_cursorX = 320.0f;
    input.m_cursorY = 200.0f;
    ASSERT_TRUE(Run("::pos <- QInput.GetMousePosition()"));
    EXPECT_EQ(Float("::pos.X"), 320.0f);
    EXPECT_EQ(Float("::pos.Y"), 200.0f);
    // The cursor has two coordinates; the script gets them in a vector whose third component is
    // zero.
    EXPECT_EQ(Float("::pos.Z"), 0.0f);

    input.GetKeyState(KEY_MOUSE_LEFT).held = true;
    input.GetKeyState(KEY_MOUSE_RIGHT).held = true;
    EXPECT_TRUE(Bool("QInput.IsMouseDown(0)"));
    EXPECT_TRUE(Bool("QInput.IsMouseDown(1)"));
    EXPECT_FALSE(Bool("QInput.IsMouseDown(2)"));
    input.GetKeyState(KEY_MOUSE_LEFT).held = false;
    input.GetKeyState(KEY_MOUSE_RIGHT).held = false;

    ASSERT_TRUE(Run("QInput.BlockPlayer(true)"));
    EXPECT_TRUE(input.m_playerBlocked);
    ASSERT_TRUE(Run("QInput.BlockPlayer(false)"));
    EXPECT_FALSE(input.m_playerBlocked);

    CMouseCapture& capture = system().MouseCapture();
    const bool captured = capture.m_captured;
    capture.m_captured = false;
    // One restore after two locks leaves the mouse captured: it returns to the state the second
    // lock found, not to the free pointer from before the first.
    ASSERT_TRUE(Run("QInput.SetCursorLocked(true); QInput.SetCursorLocked(true); QInput.RestoreCursorLocked()"));
    EXPECT_TRUE(capture.m_captured);
    capture.SetMouseCaptured(captured);
}

TEST_F(SystemScriptApiTest, ConsoleExecuteAlwaysAnswersTrue) {
    // Wide enough that neither line wraps.
    const int columns = g_console.columns;
    g_console.columns = 200;
    const int lines = g_console.lineCount;
    EXPECT_TRUE(Bool("Console.Execute(\"\")"));
    // An empty command prints nothing, not even its echo.
    EXPECT_EQ(g_console.lineCount, lines);
    EXPECT_TRUE(Bool("Console.Execute(\"t_no_such_command_here\")"));
    // The echo, then the registry's error, in their colours.
    uint32_t echo = 0, error = 0;
    // Looks through eight lines by their distance back, skipping those that are absent or have no
    // text. A line that is not found leaves its colour at 0, and the comparison below then fails.
    for (int back = 0; back < 8; ++back) {
        const CConsole::CLine* line = g_console.GetLine(back);
        if (!line || !line->text) continue;
        const std::string text = line->text;
        if (text.find("> t_no_such_command_here") != std::string::npos) echo = line->colour;
        if (text.find("Unknown function: t_no_such_command_here") != std::string::npos) error = line->colour;
    }
    g_console.columns = columns;
    EXPECT_EQ(echo, 0xFF99FFFFu);
    EXPECT_EQ(error, 0xFFFF0000u);
}

TEST_F(SystemScriptApiTest, CVarReferencesTheVariable) {
    CVar variable(0, "t_script_api_var", "5", CVarDesc("", int32_t(ECVarType::Int), -1.0f, -1.0f));
    // The second listener on the same variable and the one on an unknown name are both accepted
    // without an error but never run. The increments 1, 100 and 1000 make the counter tell which
    // function was called.
    ASSERT_TRUE(
        Run("::v <- CVar.GetVar(\"t_script_api_var\"); ::calls <- 0;"
            "CVar.ListenToCVar(\"t_script_api_var\", function() { ::calls++; });"
            "CVar.ListenToCVar(\"t_script_api_var\", function() { ::calls += 100; });"
            "CVar.ListenToCVar(\"t_no_such_var\", function() { ::calls += 1000; });"));
    EXPECT_TRUE(Bool("::v.GetInt() == 5"));
    variable.SetInt(7);  // a change on the engine side shows through the script's instance
    EXPECT_TRUE(Bool("::v.GetInt() == 7"));
    EXPECT_EQ(Float("::calls"), 1.0f);
    // A change made by the script takes the same path as one made by the engine: the native
    // variable holds the new value and the listener runs once for each call, giving 2 here and 3
    // after SetFloat.
    ASSERT_TRUE(Run("::v.SetString(\"12\")"));
    EXPECT_EQ(Float("::calls"), 2.0f);
    EXPECT_EQ(variable.GetInt(), 12);
    EXPECT_TRUE(Bool("::v.GetPChar() == \"12\""));
    ASSERT_TRUE(Run("::v.SetFloat(3.0)"));
    EXPECT_EQ(Float("::calls"), 3.0f);

    // Asking for an unknown variable does not throw by itself. It gives an instance with no native
    // object behind it, and the first method call on that throws the message caught here.
    ASSERT_TRUE(
        Run("::missing <- CVar.GetVar(\"t_no_such_var\");"
            "try { ::missing.GetInt(); ::failed <- false } catch (e) { ::failed <- e }"));
    EXPECT_TRUE(Bool("::failed == \"the native object is null or deleted\""));
}

}  // namespace
