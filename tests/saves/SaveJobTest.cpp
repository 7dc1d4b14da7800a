// Save requests and the saving job: the request's checks and hooks, the script phase on the main thread, the
// saving thread's capture wait and archives, the job's end, the indicator and a stress run.
#include <chrono>
#include <thread>

#include "SaveScriptFixture.h"

namespace {

using Calls = std::vector<std::string>;

bool Request(int32_t mode, bool areaInitial = false, const char* area = "", const char* name = "quicksave") {
    return g_saveSystem.RequestSave(mode, false, areaInitial, false, String(area), String("cp1"), String(name));
}

class SaveJob : public SaveScriptTest {};

TEST_F(SaveJob, AsynchronousWorldAndProfileSave) {
    ASSERT_TRUE(Request(2));
    EXPECT_TRUE(g_saveSystem.IsOperating());
    EXPECT_TRUE(g_saveSystem.IsSaving());
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"StartIndicator", "RequestThumbnail", "SetLoadingFlag false"}));
    EXPECT_EQ(g_saveSystem.GetNormalSaveCount(), -1);
    EXPECT_TRUE(TakeLog().empty()) << "no script runs before the frame";

    // Refused while operating: nothing stored.
    EXPECT_FALSE(g_saveSystem.RequestSave(0, false, true, false, String("docks"), String("cp9"), String("other")));
    EXPECT_STREQ(g_saveSystem.GetRequest().checkpoint.c_str(), "cp1");
    EXPECT_STREQ(g_saveSystem.GetRequest().saveName.c_str(), "quicksave");
    EXPECT_TRUE(g_fakeShell.Take().empty());

    g_saveSystem.Update();
    EXPECT_EQ(TakeLog(), (Calls{"Save", "SaveWorld false "}));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearLoadingFlags"}));
    EXPECT_EQ(g_fakeShell.pauseFlags, 0u);
    FramesUntilDone();
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ReleaseThumbnail"}));
    EXPECT_TRUE(TakeLog().empty());

    EXPECT_EQ(EntryOf("save_quicksave.bin", "screenshot"), "IMG-1");
    EXPECT_NE(EntryOf("save_quicksave.bin", "bin"), "<missing>");
    EXPECT_NE(EntryOf("profile.bin", "bin"), "<missing>");
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "quicksave");
    EXPECT_FALSE(g_fakeRenderer.ready) << "the capture is released";

    // The indicator stays 4 s of real time, then fades out over 0.2 s.
    g_fakeShell.realTime = 103.9;
    g_saveSystem.Update();
    EXPECT_TRUE(g_fakeShell.Take().empty());
    g_fakeShell.realTime = 104.1;
    g_saveSystem.Update();
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"StopIndicator 7 0.2"}));
    EXPECT_EQ(g_saveSystem.GetIndicatorHandle(), -1);
}

TEST_F(SaveJob, CaptureWaits) {
    struct Case {
        const char* what;
        int32_t mode;
        bool captureAtOnce;
        bool thumbnailAsked;
        const char* screenshot;
        double minSeconds, maxSeconds;
    } cases[] = {
        {"mode 0 captured at once", 0, true, true, "IMG-1", 0.0, 1.0},
        {"mode 0 never captured: 20 x 10 ms", 0, false, true, "<missing>", 0.19, 1.5},
        {"mode 2 never captured: 20 x 100 ms", 2, false, true, "<missing>", 1.9, 4.0},
        // No wait: only the write itself, told apart from the waits above even on a loaded machine.
        {"mode 1: no thumbnail, no wait", 1, false, false, nullptr, 0.0, 1.5},
    };
    for (const Case& c : cases) {
        g_fakeRenderer.Reset();
        g_fakeRenderer.captureAtOnce = c.captureAtOnce;
        g_fakeShell.Take();
        ASSERT_TRUE(Request(c.mode)) << c.what;
        const Calls calls = g_fakeShell.Take();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "RequestThumbnail") != calls.end(), c.thumbnailAsked) << c.what;
        const auto start = std::chrono::steady_clock::now();
        while (g_saveSystem.IsOperating()) {
            g_saveSystem.Update();
            usleep(1000);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, c.minSeconds) << c.what;
        EXPECT_LE(seconds, c.maxSeconds) << c.what;
        if (c.screenshot) {
            EXPECT_EQ(EntryOf("save_quicksave.bin", "screenshot"), c.screenshot) << c.what;
        }
        std::filesystem::remove(Folder() + "/save_quicksave.bin");
    }
}

TEST_F(SaveJob, LateCaptureNeverReachesTheNextSave) {
    // The render thread is slow: the capture comes after the writer gave up, but before the release that the
    // end of the job queued behind it.
    g_fakeRenderer.stalled = true;
    ASSERT_TRUE(Request(0));
    FramesUntilDone();
    EXPECT_EQ(EntryOf("save_quicksave.bin", "screenshot"), "<missing>");
    g_fakeRenderer.stalled = false;
    g_fakeRenderer.Step();
    EXPECT_EQ(g_fakeRenderer.captures, 1);
    EXPECT_FALSE(g_fakeRenderer.ready);

    g_fakeRenderer.captureAtOnce = true;
    ASSERT_TRUE(Request(0, false, "", "second"));
    FramesUntilDone();
    EXPECT_EQ(EntryOf("save_second.bin", "screenshot"), "IMG-2");
}

TEST_F(SaveJob, InitialSaveWithPreparedShotHasNoIndicatorAndNoThumbnail) {
    ASSERT_TRUE(g_fileSystem->RegisterMemoryFile("data\\initial_shots\\initialshot_docks.png", "docks", 5));
    ASSERT_TRUE(Request(0, true, "docks", "initial"));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"SetLoadingFlag false"}));
    EXPECT_EQ(g_saveSystem.GetIndicatorHandle(), -1);
    FramesUntilDone();
    // The prepared shot is the picture: the saving thread never waits for a capture.
    EXPECT_EQ(g_fakeRenderer.thumbnailPolls.load(), 0);
    EXPECT_EQ(TakeLog(), (Calls{"SaveWorld true docks"}));
    EXPECT_EQ(EntryOf("save_initial.bin", "screenshot"), "docks");
    g_fakeShell.Take();
    g_fileSystem->UnregisterMemoryFile("data\\initial_shots\\initialshot_docks.png");

    // Without the prepared shot the initial save asks for the thumbnail, still without an indicator.
    ASSERT_TRUE(Request(0, true, "nowhere", "initial2"));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"RequestThumbnail", "SetLoadingFlag false"}));
}

TEST_F(SaveJob, FailedWorldScriptStillWritesTheProfile) {
    ASSERT_TRUE(Run("::saveWorldOk = false"));
    ASSERT_TRUE(Request(2));
    g_fakeShell.Take();
    FramesUntilDone();
    EXPECT_EQ(TakeLog(), (Calls{"Save", "SaveWorld false "}));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearLoadingFlags", "ReleaseThumbnail"}));
    EXPECT_TRUE(Exists("profile.bin"));
    EXPECT_FALSE(Exists("save_quicksave.bin"));
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "");
    EXPECT_FALSE(g_saveSystem.HasBinary());
}

TEST_F(SaveJob, LoadingPauseIsOnlyClearedWhenTheRequestSetItAndNoLevelLoadStarted) {
    g_fakeShell.pauseFlags = 0x10000;  // a level load's flag
    ASSERT_TRUE(Request(1));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"StartIndicator"}));
    FramesUntilDone();
    EXPECT_TRUE(g_fakeShell.Take().empty());
    EXPECT_EQ(g_fakeShell.pauseFlags, 0x10000u);

    g_fakeShell.pauseFlags = 0;
    ASSERT_TRUE(Request(1));
    g_fakeShell.levelLoading = true;  // started before the save's frame
    FramesUntilDone();
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"StopIndicator 7 0.2", "StartIndicator", "SetLoadingFlag false"}));
    EXPECT_EQ(g_fakeShell.pauseFlags, 0x20000u);
}

TEST_F(SaveJob, ProfileSwitchDoesNotMoveTheSave) {
    g_fakeRenderer.captureAtOnce = false;  // the writer waits, the profile changes meanwhile
    ASSERT_TRUE(Request(0));
    g_saveSystem.Update();
    g_saveSystem.profileName = "bob";
    FramesUntilDone();
    EXPECT_TRUE(Exists("save_quicksave.bin", "anna"));
    EXPECT_FALSE(Exists("save_quicksave.bin", "bob"));
    g_saveSystem.profileName = "anna";

    // Switched between the request and its frame: still the folder of the request.
    ASSERT_TRUE(Request(0, false, "", "second"));
    g_saveSystem.profileName = "bob";
    FramesUntilDone();
    EXPECT_TRUE(Exists("save_second.bin", "anna"));
    EXPECT_FALSE(Exists("save_second.bin", "bob"));
}

TEST_F(SaveJob, ImmediateFinalAndBenchmarkForms) {
    g_fakeShell.benchmark = true;
    EXPECT_FALSE(Request(0));
    EXPECT_FALSE(g_saveSystem.RequestSave(1, true, false, false, String(), String(), String()));
    EXPECT_TRUE(TakeLog().empty());
    g_fakeShell.benchmark = false;

    EXPECT_FALSE(g_saveSystem.RequestSave(0, true, false, false, String(), String("cp"), String("x")));
    EXPECT_TRUE(TakeLog().empty());

    // An immediate profile save first lets the running save end.
    ASSERT_TRUE(Request(0));
    EXPECT_TRUE(g_saveSystem.RequestSave(1, true, false, false, String(), String(), String()));
    EXPECT_FALSE(g_saveSystem.IsOperating());
    EXPECT_EQ(TakeLog(), (Calls{"SaveWorld false ", "Save"}));
    EXPECT_TRUE(Exists("save_quicksave.bin"));
    EXPECT_TRUE(Exists("profile.bin"));

    // A final save writes both archives at once: a unique name and the final shot.
    ASSERT_TRUE(g_fileSystem->RegisterMemoryFile("data\\initial_shots\\finalshot.png", "final", 5));
    g_fakeShell.Take();
    EXPECT_TRUE(g_saveSystem.RequestSave(2, false, true, true, String("docks"), String("end"), String()));
    EXPECT_EQ(TakeLog(), (Calls{"Save", "SaveWorld true docks"}));
    EXPECT_TRUE(g_fakeShell.Take().empty()) << "no indicator, thumbnail or pause";
    std::string finalName;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("save_f", 0) == 0) finalName = name;
    }
    ASSERT_FALSE(finalName.empty());
    EXPECT_EQ(EntryOf(finalName, "screenshot"), "final");
    g_fileSystem->UnregisterMemoryFile("data\\initial_shots\\finalshot.png");

    // Without a profile nothing is written and the final save reports it.
    g_saveSystem.profileName = "";
    EXPECT_FALSE(g_saveSystem.RequestSave(2, false, true, true, String("docks"), String("end"), String()));
    g_saveSystem.profileName = "anna";
}

TEST_F(SaveJob, StressRequestsWithACapturingThread) {
    g_fakeRenderer.captureAtOnce = false;
    std::atomic<bool> stop{false};
    std::thread renderThread([&stop] {
        while (!stop) {
            g_fakeRenderer.Step();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // Requests come every frame whether or not a save is running; the next
    // kind is asked for only once the last one was taken, so a slow machine
    // gets every kind in the end rather than the same refused ones.
    int accepted = 0;
    int32_t mode = 0;
    for (int frame = 0; frame < 20000 && accepted < 12; ++frame) {
        if (Request(mode, false, "", accepted % 2 ? "odd" : "even")) {
            ++accepted;
            mode = (mode + 1) % 3;
        }
        g_saveSystem.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_saveSystem.WaitForSave();
    stop = true;
    renderThread.join();
    EXPECT_EQ(accepted, 12);
    EXPECT_FALSE(g_saveSystem.IsOperating());
    EXPECT_NE(EntryOf("profile.bin", "bin"), "<missing>");
    for (const char* name : {"save_odd.bin", "save_even.bin"}) {
        if (Exists(name)) {
            EXPECT_NE(EntryOf(name, "bin"), "<missing>") << name;
        }
    }
}

}  // namespace
