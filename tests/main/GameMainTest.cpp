// The program entry: its command-line and frame-cap helpers, and whole runs of the game executable.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../GameFolder.h"
#include "app/GameMain.h"

extern char** environ;
extern const char iqKorvanePath[];

namespace GameMainTestLocal {

TEST(GameMainHelpers, JoinsArgumentsAfterTheProgramNameWithSingleBlanks) {
    char program[] = "korvane";
    char a[] = "-benchmark";
    char b[] = "two words";
    char empty[] = "";
    char* none[] = {program, nullptr};
    char* two[] = {program, a, b, nullptr};
    char* withEmpty[] = {program, a, empty, b, nullptr};
    EXPECT_EQ(JoinCommandLine(1, none), "");
    EXPECT_EQ(JoinCommandLine(3, two), "-benchmark two words");
    EXPECT_EQ(JoinCommandLine(4, withEmpty), "-benchmark  two words");
}

TEST(GameMainHelpers, MaxFramesTakesOnlyPositiveWholeNumbers) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t frames;
    };
    const Case cases[] = {
        {"300", true, 300},
        {"1", true, 1},
        {"007", true, 7},
        {"4294967295", true, 4294967295u},
        {"0", false, 0},
        {"", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12abc", false, 0},
        {"4294967296", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t frames = 0;
        EXPECT_EQ(ParseMaxFrames(c.text, frames), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(frames, c.frames) << c.text;
        }
    }
    uint32_t frames = 0;
    EXPECT_FALSE(ParseMaxFrames(nullptr, frames));
}

// A temporary home and runtime folder per test, so the runs share no lock, profile or settings with the user.
class GameProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/iq_main_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_EQ(mkdir((m_folder + "/run").c_str(), 0700), 0);
        GameFolder::SeedShaderCache(m_folder);
    }
    void TearDown() override {
        for (pid_t pid : m_running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        const std::string command = "rm -rf '" + m_folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Starts the game (or another copy of its executable) with the variables (and none of the caller's
    // display or run settings) and the command-line arguments; its standard error goes to the named file in the
    // test folder, its standard output to the same name with ".out" added.
    pid_t Start(const std::vector<std::string>& variables, const std::string& errorFile,
                const std::string& executable = iqKorvanePath, std::vector<std::string> arguments = {}) {
        std::vector<std::string> env;
        const char* dropped[] = {
            "HOME=", "XDG_RUNTIME_DIR=", "IQ_PLATFORM=", "IQ_MAX_FRAMES=", "DISPLAY=", "WAYLAND_DISPLAY=", "TMPDIR="};
        for (char** e = environ; *e != nullptr; ++e) {
            bool keep = true;
            for (const char* d : dropped) keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
            if (keep) env.emplace_back(*e);
        }
        env.push_back("HOME=" + m_folder);
        env.push_back("XDG_RUNTIME_DIR=" + m_folder + "/run");
        env.push_back("TMPDIR=" + m_folder);
        for (const std::string& v : variables) env.push_back(v);
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string errorPath = m_folder + "/" + errorFile;
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string outputPath = errorPath + ".out";
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = executable;
        std::vector<char*> argv = {program.data()};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return -1;
        m_running.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when the process did not end normally within the time.
    int WaitFor(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                std::erase(m_running, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    bool IsRunning(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    // A game folder of its own (the game runs in its executable's folder): a link to the executable, the
    // repository's data and the given autoexec.cfg. Returns the executable's path there.
    // With debug scripts (name, text) the data folder is a copy that holds them as the console's "scrun" finds
    // them.
    std::string MakeGameFolder(const std::string& autoexec,
                               const std::vector<std::pair<std::string, std::string>>& debugScripts = {}) {
        const std::string game = m_folder + "/game";
        EXPECT_EQ(mkdir(game.c_str(), 0700), 0);
        const std::string data = std::string(IQ_TEST_DATA_DIR) + "/../../data";
        if (debugScripts.empty()) {
            EXPECT_EQ(symlink(data.c_str(), (game + "/data").c_str()), 0);
        } else {
            GameFolder::CopyData(data, game + "/data");
            const std::string debug = game + "/data/scriptsbin/gameplay/debug";
            std::filesystem::create_directories(debug);
            for (const auto& [name, text] : debugScripts) std::ofstream(debug + "/" + name) << text;
        }
        std::ofstream(game + "/autoexec.cfg") << autoexec;
        const std::string executable = game + "/korvane";
        if (link(iqKorvanePath, executable.c_str()) != 0) {
            const std::string copy = "cp '" + std::string(iqKorvanePath) + "' '" + executable + "'";
            EXPECT_EQ(std::system(copy.c_str()), 0);
        }
        return executable;
    }

    std::string ReadFile(const std::string& name) {
        std::ifstream in(m_folder + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits until the named file holds the text; false after the time.
    bool WaitForText(const std::string& name, const std::string& text, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ReadFile(name).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string m_folder;
    std::vector<pid_t> m_running;
};

TEST_F(GameProcessTest, HeadlessRunEndsAtTheFrameCap) {
    const pid_t game = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=300"}, "err.txt");
    EXPECT_EQ(WaitFor(game, std::chrono::seconds(60)), 0);
    EXPECT_NE(ReadFile("err.txt").find("IQ_MAX_FRAMES: 300 frames reached, quitting"), std::string::npos)
        << ReadFile("err.txt");
    // The console's lines reach the terminal, the start-up's end among them.
    EXPECT_NE(ReadFile("err.txt.out").find("Start-up complete: at the main menu\n"), std::string::npos)
        << ReadFile("err.txt.out");
}

// Ctrl-C and SIGTERM end a run without a window through its quit and shutdown, as a window's close does.
TEST_F(GameProcessTest, QuitSignalsEndTheRunNormally) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t game = Start({"IQ_PLATFORM=headless"}, "err.txt");
        ASSERT_TRUE(WaitForText("err.txt.out", "Start-up complete", std::chrono::seconds(60))) << ReadFile("err.txt");
        ASSERT_EQ(kill(game, signal), 0);
        EXPECT_EQ(WaitFor(game, std::chrono::seconds(30)), 0) << ReadFile("err.txt");
    }
}

// Without its data folder or its init script the game says which is missing and ends with code 1.
TEST_F(GameProcessTest, MissingDataEndsWithCodeOneAndSaysWhat) {
    // The game reads its data beside its executable: a copy of it in a folder of its own has none.
    const std::string game = m_folder + "/game";
    ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
    std::error_code linked;
    std::filesystem::create_hard_link(iqKorvanePath, game + "/korvane", linked);
    if (linked) std::filesystem::copy_file(iqKorvanePath, game + "/korvane");
    const pid_t noData = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=300"}, "err.txt", game + "/korvane");
    EXPECT_EQ(WaitFor(noData, std::chrono::seconds(20)), 1);
    EXPECT_NE(ReadFile("err.txt").find("The game cannot start. There is no data folder " + game + "/data"),
              std::string::npos)
        << ReadFile("err.txt");

    ASSERT_EQ(mkdir((game + "/data").c_str(), 0700), 0);
    const pid_t noScript = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=300"}, "err.txt", game + "/korvane");
    EXPECT_EQ(WaitFor(noScript, std::chrono::seconds(20)), 1);
    EXPECT_NE(ReadFile("err.txt").find("The game cannot start. The init script data/scriptsbin/init.nut is missing"),
              std::string::npos)
        << ReadFile("err.txt");
}

// An autoexec.cfg that runs itself stops nesting at a fixed depth, and the rest of it still runs: the quit after
// the "exec" line ends the game long before the frame cap.
TEST_F(GameProcessTest, AnAutoexecThatRunsItselfStillQuits) {
    const std::string game = MakeGameFolder("exec autoexec.cfg\nquit\n");
    const pid_t pid = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=3000"}, "err.txt", game);
    ASSERT_NE(pid, -1);
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(60)), 0) << ReadFile("err.txt");
    EXPECT_EQ(ReadFile("err.txt").find("IQ_MAX_FRAMES"), std::string::npos) << ReadFile("err.txt");
}

// Started to run the benchmark, the game goes straight into the demo's benchmark map, carries the view along its
// route and ends by itself: the results file beside the executable holds its four lines (CR LF ends, two decimals,
// the average between the least and the most) and the exit code is 0.
TEST_F(GameProcessTest, BenchmarkRunWritesItsResultsAndEnds) {
    const std::string game = MakeGameFolder("");
    const pid_t pid = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=6000"}, "err.txt", game, {"-benchmark"});
    ASSERT_NE(pid, -1);
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(300)), 0) << ReadFile("err.txt");
    EXPECT_EQ(ReadFile("err.txt").find("IQ_MAX_FRAMES"), std::string::npos) << ReadFile("err.txt");
    const std::string results = ReadFile("game/benchmark_results.txt");
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(results, figures,
                                 std::regex(R"(Korvane benchmark results:\r\nAverage FPS = (\d+\.\d\d)\r\n)"
                                            R"(Min FPS = (\d+\.\d\d)\r\nMax FPS = (\d+\.\d\d)\r\n)")))
        << results << ReadFile("err.txt.out");
    const double average = std::stod(figures[1]), least = std::stod(figures[2]), most = std::stod(figures[3]);
    EXPECT_GT(least, 0.0);
    EXPECT_LE(least, average);
    EXPECT_LE(average, most);
}

// A benchmark whose map the scripts do not know cannot run: the program ends by itself with a failing exit code,
// the reason on stderr and no results file, so the script that started it sees the failure.
TEST_F(GameProcessTest, BenchmarkRunWhoseMapDoesNotLoadFails) {
    const std::string game = m_folder + "/game";
    ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
    GameFolder::CopyData(std::string(IQ_TEST_DATA_DIR) + "/../../data", game + "/data");
    const std::string init = game + "/data/scriptsbin/init.nut";
    std::string scripts;
    {
        std::ifstream in(init);
        std::stringstream text;
        text << in.rdbuf();
        scripts = text.str();
    }
    const size_t entry = scripts.find("    level2benchmark = ");
    ASSERT_NE(entry, std::string::npos);
    scripts.erase(entry, scripts.find('\n', entry) + 1 - entry);  // the map table without the benchmark's map
    std::ofstream(init, std::ios::trunc) << scripts;
    std::error_code linked;
    std::filesystem::create_hard_link(iqKorvanePath, game + "/korvane", linked);
    if (linked) std::filesystem::copy_file(iqKorvanePath, game + "/korvane");

    const pid_t pid =
        Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=6000"}, "err.txt", game + "/korvane", {"-benchmark"});
    ASSERT_NE(pid, -1);
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(120)), 1) << ReadFile("err.txt");
    const std::string errors = ReadFile("err.txt");
    EXPECT_NE(errors.find("The benchmark cannot run. Cannot load the map \"level2benchmark\""), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("IQ_MAX_FRAMES"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(game + "/benchmark_results.txt"));
}

// Scripts at the main menu make a breakable object of the demo crate and put it in the world, drop it, and make
// and keep another; the quit that follows ends the game normally, with the held one still alive.
TEST_F(GameProcessTest, QuitWithABreakableObjectHeldByAScript) {
    const std::string hold =
        "::heldCrate <- ::CPhysicsSystemController(0)\n"
        "::heldCrate.InitializePhysicSystem(\"data\\\\props\\\\crate\", \"data\\\\props\\\\crate\", "
        "::CPPVec(0.0, 0.0, 3.0), ::CPPQuat(1.0, 0.0, 0.0, 0.0), 0x10, 0x20, 1.0, true, false, true)\n"
        "::CPhysicsSystemController.AttachToWorld(::heldCrate)\n"
        "::Console.Execute(\"crate_pieces_\" + ::heldCrate.GetEntitiesCount())\n";
    const std::string drop = "::heldCrate = null\n::Console.Execute(\"crate_dropped\")\n";
    const std::string game = MakeGameFolder("scrun hold_crate\nscrun drop_crate\nscrun hold_crate\nquit\n",
                                            {{"hold_crate.nut", hold}, {"drop_crate.nut", drop}});
    const pid_t pid = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=3000"}, "err.txt", game);
    ASSERT_NE(pid, -1);
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(60)), 0) << ReadFile("err.txt");
    const std::string output = ReadFile("err.txt.out");
    // The scripts' marks: unknown console functions, echoed to the terminal.
    const size_t first = output.find("crate_pieces_1");
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_NE(output.find("crate_dropped"), std::string::npos) << output;
    EXPECT_NE(output.find("crate_pieces_1", first + 1), std::string::npos) << output;
    EXPECT_EQ(ReadFile("err.txt").find("IQ_MAX_FRAMES"), std::string::npos) << ReadFile("err.txt");
}

// A windowed game whose X server goes away ends within seconds, with code 1 and the reason. The test runs its own
// Xvfb (skipped where there is none).
TEST_F(GameProcessTest, LosingTheXDisplayEndsAWindowedRun) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    // Xvfb picks a free display and writes its number to the pipe.
    int numberPipe[2];
    ASSERT_EQ(pipe(numberPipe), 0);
    const std::string fd = std::to_string(numberPipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, numberPipe[0]);
    char program[] = "Xvfb";
    std::string fdArg = fd;
    char displayfd[] = "-displayfd";
    char screen[] = "-screen";
    char zero[] = "0";
    char size[] = "640x480x24";
    char noListen[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = {program, displayfd, fdArg.data(), screen, zero, size, noListen, tcp, nullptr};
    pid_t xvfb = -1;
    ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    m_running.push_back(xvfb);
    close(numberPipe[1]);
    std::string number;
    char c = 0;
    while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
    close(numberPipe[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";

    const pid_t pid =
        Start({"IQ_PLATFORM=sdl", "DISPLAY=:" + number, "IQ_AUDIO=null", "IQ_MAX_FRAMES=100000"}, "err.txt");
    // The display goes once the game has started up (its shaders compiled, its frames running), so the loss is
    // met by the frame loop and not in the middle of the start-up on a loaded machine.
    WaitForText("err.txt.out", "Start-up complete", std::chrono::seconds(90));
    if (!IsRunning(pid) && ReadFile("err.txt").find("OpenGL") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL 4.5 on this X server: " << ReadFile("err.txt");
    }
    ASSERT_TRUE(IsRunning(pid)) << ReadFile("err.txt");
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    std::erase(m_running, xvfb);
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(20)), 1) << ReadFile("err.txt");
    EXPECT_NE(ReadFile("err.txt").find("X display"), std::string::npos) << ReadFile("err.txt");
}

// The first copy runs until it is told to quit, and the second has no frame cap to end at instead: the outcome does
// not hang on how fast a loaded machine runs them, and a second copy that started the game would not end by itself.
TEST_F(GameProcessTest, SecondCopyEndsAtOnceWhileTheFirstRunsOn) {
    const pid_t first = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=1000000"}, "first.txt");
    // The first copy takes the lock before it starts up: once it has, the lock is held.
    ASSERT_TRUE(WaitForText("first.txt.out", "Start-up complete", std::chrono::seconds(60))) << ReadFile("first.txt");
    struct stat info {};
    ASSERT_EQ(stat((m_folder + "/run/Quill Mutex.lock").c_str(), &info), 0);

    const pid_t second = Start({"IQ_PLATFORM=headless", "IQ_MAX_FRAMES=1000000"}, "second.txt");
    EXPECT_EQ(WaitFor(second, std::chrono::seconds(60)), 0);
    EXPECT_EQ(ReadFile("second.txt"), "");
    EXPECT_TRUE(IsRunning(first));
    ASSERT_EQ(kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitFor(first, std::chrono::seconds(60)), 0) << ReadFile("first.txt");
}

TEST_F(GameProcessTest, EnvironmentErrorsEndWithCodeOneAndTheirMessage) {
    struct Case {
        const char* variable;
        const char* message;
    };
    const Case cases[] = {
        {"IQ_PLATFORM=bogus", "IQ_PLATFORM: unknown platform 'bogus' (use sdl or headless)"},
        {"IQ_MAX_FRAMES=0", "IQ_MAX_FRAMES: '0' is not a positive whole number of frames"},
        {"IQ_MAX_FRAMES=ten", "IQ_MAX_FRAMES: 'ten' is not a positive whole number of frames"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> variables = {c.variable};
        if (std::strncmp(c.variable, "IQ_PLATFORM=", 12) != 0) variables.push_back("IQ_PLATFORM=headless");
        const pid_t game = Start(variables, "err.txt");
        EXPECT_EQ(WaitFor(game, std::chrono::seconds(20)), 1) << c.variable;
        EXPECT_NE(ReadFile("err.txt").find(c.message), std::string::npos) << c.variable << ": " << ReadFile("err.txt");
        // No lock was taken: the environment is checked first.
        struct stat info {};
        EXPECT_NE(stat((m_folder + "/run/Quill Mutex.lock").c_str(), &info), 0) << c.variable;
    }
}

}  // namespace GameMainTestLocal
