// The global save system over a fresh profile folder, a small script world whose save and load hooks are
// logged, and a fake renderer and shell behind the save services that record every call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "anim/AnimTreeState.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveServices.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

// The renderer's capture as its render thread runs it: request and release commands in order; a capture
// publishes its image with the ready flag. With `captureAtOnce` a request is captured when made.
struct FakeRenderer {
    // Guards the queue, pending and the image while commands run. ready and thumbnailPolls are
    // atomic because capturedThumbnail uses them without taking this lock.
    std::mutex lock;
    // 'C' asks for a capture and 'R' releases the held one; Step takes them from the front, in the
    // order they were queued.
    std::deque<char> commands;
    // Meant to be read only while ready is true; a release empties it.
    std::vector<uint8_t> image;
    std::atomic<bool> ready{false};
    // Set by Request and cleared only when the 'R' command runs or by Reset, so at most one
    // capture is asked for or held at a time.
    bool pending = false;
    bool captureAtOnce = true;
    bool stalled = false;  // the render thread runs no command
    int captures = 0;
    std::atomic<int> thumbnailPolls{0};  // the saving thread's looks for a capture

    // Setting captures back to 0 makes the first image of each test "IMG-1" again.
    void Reset() {
        std::lock_guard<std::mutex> guard(lock);
        commands.clear();
        image.clear();
        ready = false;
        pending = false;
        captureAtOnce = true;
        stalled = false;
        captures = 0;
        thumbnailPolls = 0;
    }
    // Runs the queued commands, as the render thread does at a frame.
    void Step() {
        std::lock_guard<std::mutex> guard(lock);
        // While stalled, the commands stay queued and a later Step runs them once the flag is
        // cleared.
        while (!stalled && !commands.empty()) {
            const char c = commands.front();
            commands.pop_front();
            // A capture command that finds an image still ready is used up without making a new
            // one.
            if (c == 'C' && !ready.load(std::memory_order_acquire)) {
                // Numbered text lets a test see which capture ended up in a save: the first is
                // IMG-1, the next IMG-2.
                const std::string text = "IMG-" + std::to_string(++captures);
                image.assign(text.begin(), text.end());
                // Stored after the image is filled. It pairs with the acquire load in
                // capturedThumbnail, so a thread that sees true also sees the whole image.
                ready.store(true, std::memory_order_release);
            } else if (c == 'R') {
                // The flag goes down before the image is emptied, so a poll that starts later is
                // not handed the cleared buffer.
                ready.store(false, std::memory_order_release);
                image.clear();
                pending = false;
            }
        }
    }
    void Request() {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (pending) return;  // ignored until the held capture is released
            pending = true;
            commands.push_back('C');
        }
        // Step locks the same mutex, which is not recursive, so the block above has to end before
        // this call.
        if (captureAtOnce) Step();
    }
    // Queues 'R' even when nothing is held. With captureAtOnce off, a request and a release run in
    // a single Step: 'C' makes the image, 'R' drops it, and ready and pending both end false.
    void Release() {
        {
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back('R');
        }
        if (captureAtOnce) Step();
    }
};

// Plays the rest of the program to the save services: tests set the plain fields to choose what
// the services answer, and calls records what they were asked to do. The lock covers calls alone;
// the other fields are read without it.
struct FakeShell {
    std::mutex lock;
    std::vector<std::string> calls;
    double realTime = 100.0;
    uint32_t pauseFlags = 0;
    bool benchmark = false;
    bool levelLoading = false;
    // The handle startIndicator returns. It differs from -1, which a new save system reports as
    // its indicator handle.
    int32_t nextIndicator = 7;

    void Record(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    // Swapping under one lock empties the log and hands it over in a single step, so a call
    // recorded by another thread meanwhile is neither lost nor returned twice.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// Inline variables give the test files that include this header one shared object. The service
// lambdas capture nothing and reach the fakes through these names.
inline FakeRenderer g_fakeRenderer;
inline FakeShell g_fakeShell;

inline void InstallFakeSaveServices() {
    // Starts from the default services, so nothing a former test installed stays behind in those
    // not replaced below.
    ResetSaveServices();
    SSaveServices& s = GetSaveServices();
    // A fixed clock keeps timestamps the same in every run.
    s.currentTime = [] { return int64_t(1700000000); };
    s.capturedThumbnail = [](const uint8_t** bytes, uint32_t* count) {
        // Counted before the flag is checked, so polls that find nothing count as well.
        ++g_fakeRenderer.thumbnailPolls;
        if (!g_fakeRenderer.ready.load(std::memory_order_acquire)) return false;
        *bytes = g_fakeRenderer.image.data();
        *count = uint32_t(g_fakeRenderer.image.size());
        // The caller gets a pointer into the fake's own buffer, not a copy, so it must be done
        // with the bytes before the release command runs.
        return true;
    };
    s.releaseThumbnail = [] {
        g_fakeShell.Record("ReleaseThumbnail");
        g_fakeRenderer.Release();
    };
    s.requestThumbnail = [] {
        g_fakeShell.Record("RequestThumbnail");
        g_fakeRenderer.Request();
    };
    s.isBenchmarkMode = [] { return g_fakeShell.benchmark; };
    s.realTime = [] { return g_fakeShell.realTime; };
    s.pauseFlags = [] { return g_fakeShell.pauseFlags; };
    s.requestLoadingPause = [] {
        g_fakeShell.Record("SetLoadingFlag false");
        g_fakeShell.pauseFlags |= 0x20000;
    };
    s.clearLoadingFlags = [] {
        g_fakeShell.Record("ClearLoadingFlags");
        // Keeps the low 16 bits and drops those above, among them the one requestLoadingPause
        // sets: 0x20001 becomes 0x1.
        g_fakeShell.pauseFlags &= 0xFFFF;
    };
    s.isLevelLoading = [] { return g_fakeShell.levelLoading; };
    s.startIndicator = [] {
        g_fakeShell.Record("StartIndicator");
        return g_fakeShell.nextIndicator;
    };
    s.stopIndicator = [](int32_t handle, float fade) {
        // std::to_string writes six decimals and the cut keeps three characters: a fade of 0.5
        // becomes "0.500000" and is logged as "0.5".
        g_fakeShell.Record("StopIndicator " + std::to_string(handle) + " " + std::to_string(fade).substr(0, 3));
    };
}

// Gives each test its own temporary profile folder and a newly started script VM, while the save
// system, the console variables and the fakes are process-wide globals. SetUp therefore puts back
// the state that a former test could have changed, and TearDown ends any running save before it
// takes away what the save uses.
class SaveScriptTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/iq_saves_job_XXXXXX";
        m_root = mkdtemp(pattern) ? pattern : "";
        ASSERT_FALSE(m_root.empty());
        // Installed before the script system starts, so errors from its own startup are collected
        // too. The lambda captures nothing, hence the static string.
        g_scriptSinkTestHooks.compileError = [](const char* desc, const char*, int32_t, int32_t) {
            s_compileErrors += desc;
        };
        s_compileErrors.clear();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        // Creates the script globals, world among them, so it has to run before world is looked up
        // and registered below.
        ASSERT_TRUE(Run(kWorldSource));
        g_pScriptHost->rootTable = ScriptObject(g_pScriptVM->m_RootTable);
        SetRegisteredWorld(Global("world"));
        g_saveSystem.profilesBasePath = m_root.c_str();
        g_saveSystem.profileName = "anna";
        g_fakeRenderer.Reset();
        {
            std::lock_guard<std::mutex> guard(g_fakeShell.lock);
            g_fakeShell.calls.clear();
        }
        g_fakeShell.realTime = 100.0;
        g_fakeShell.pauseFlags = 0;
        g_fakeShell.benchmark = false;
        g_fakeShell.levelLoading = false;
        InstallFakeSaveServices();
        // Pending states belong to the global save system; any left over would add a data entry to
        // this test's saves.
        g_saveSystem.GetPendingAnimStates()->Clear();
        g_last_savegame.Set("");
    }
    void TearDown() override {
        // Comes first, because a save still running uses the services and the folder that are
        // removed below.
        g_saveSystem.WaitForSave();
        // Hide a left indicator so the next test starts without one.
        g_fakeShell.realTime += 10.0;
        g_saveSystem.Update();
        g_saveSystem.EndBinary();
        g_saveSystem.profileName = "";
        ResetSaveServices();
        DestroyScriptHost();
        g_scriptSinkTestHooks = ScriptSinkTestHooks();
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up cannot end the test
        // run.
        std::filesystem::remove_all(m_root, ignored);
    }

    // The hooks log each call before they decide, so a refused SaveWorld still shows up. Tests
    // steer the answers through the root globals saveWorldOk, loadAnswer and acceptProfile. The
    // saving hooks create the writer first, then write the marker and then the object, which gives
    // a bin entry that starts with "BIN".
    static constexpr const char* kWorldSource = R"(
        log <- []
        saveWorldOk <- true
        loadAnswer <- true
        loaded <- null
        function acceptProfile(value) { return true }
        world <- {
            function GetDifficulty() { return 1 }
            function SaveWorld(initial, area) {
                ::log.append("SaveWorld " + initial + " " + area)
                if (!::saveWorldOk) return false
                QSaveGameSystem.CreateSaveWriter("Forest")
                QSaveGameSystem.WriteBinaryMarker()
                QSaveGameSystem.WriteObject({hp = 5})
                return true
            }
            function LoadWorld(value, initial) {
                ::log.append("LoadWorld " + initial)
                ::loaded = value
                return ::loadAnswer
            }
            function SetDifficulty(d) { ::log.append("SetDifficulty " + d) }
            qm_User = {
                qm_Profile = {
                    function Save() {
                        ::log.append("Save")
                        QSaveGameSystem.CreateProfileWriter()
                        QSaveGameSystem.WriteBinaryMarker()
                        QSaveGameSystem.WriteObject({name = "anna"})
                        return true
                    }
                    function Load(value) { ::log.append("Load"); ::loaded = value; return ::acceptProfile(value) }
                    function CreateProfile(name) { ::log.append("CreateProfile " + name) }
                }
                function CheckAchievements() { ::log.append("CheckAchievements") }
            }
        }
    )";

    // False means that the source did not compile. True says that the closure was called, not that
    // its run went well.
    static bool Run(const std::string& source) {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "test.nut");
        if (main.IsNull()) return false;
        CScriptCall().BeginClosure(main).Finish();
        return true;
    }
    static ScriptObject Global(const char* name) { return ScriptObject(g_pScriptVM->m_RootTable).GetValueByName(name); }
    // The script log since the last call, and emptied.
    static std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        ScriptObject log = Global("log");
        for (int32_t i = 0; i < log.Len(); ++i) {
            ScriptObject line = log.GetValueAt(i);
            // An entry that is no string becomes "?", so it still takes its place in the list and
            // makes a comparison fail.
            out.push_back(line.IsString() ? line.String()->Text() : "?");
        }
        // Empties the same array in place, so the hooks go on appending to ::log.
        Run("::log.clear()");
        return out;
    }

    std::string Folder(const char* profile = "anna") const { return m_root + "/" + profile; }
    bool Exists(const std::string& file, const char* profile = "anna") const {
        return std::filesystem::exists(Folder(profile) + "/" + file);
    }
    // An absent file, a damaged archive and an absent entry all give "<missing>", which keeps them
    // apart from an entry that is there but empty.
    std::string EntryOf(const std::string& file, const char* entry, const char* profile = "anna") const {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> out;
        CSaveArchiveReader reader;
        if (!CSaveArchiveReader::LoadFile(Folder(profile) + "/" + file, bytes) ||
            !reader.Open(bytes.data(), bytes.size()) || !reader.ReadEntry(entry, out)) {
            return "<missing>";
        }
        return std::string(out.begin(), out.end());
    }
    // Frames until the save has ended, with the fake render thread stepping.
    static int FramesUntilDone() {
        int frames = 0;
        // The frame limit turns a save that hangs into a count of 10000 instead of an endless
        // loop.
        while (g_saveSystem.IsOperating() && frames < 10000) {
            g_saveSystem.Update();
            // With captureAtOnce off, the queued requests are captured here, one step per frame.
            g_fakeRenderer.Step();
            ++frames;
            // The pause gives the saving thread time to work; it is skipped once the save has
            // ended.
            if (g_saveSystem.IsOperating()) usleep(1000);
        }
        return frames;
    }

    std::string m_root;
    static inline std::string s_compileErrors;
};
