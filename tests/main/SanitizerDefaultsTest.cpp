// The AddressSanitizer build's runtime defaults as the programs the tests start see them.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../SanitizerRuntime.h"

extern char** environ;
extern const char iqKorvanePath[];

namespace SanitizerDefaultsTestLocal {

// Runs `program` with `args` in the caller's environment, with `asanMore` and `lsanMore` added to its ASAN_OPTIONS
// and LSAN_OPTIONS and the runtime asked for its flag help, and returns the value it reports for `flag` ("" when
// it printed none). The game's environment check ends the executable at once (IQ_MAX_FRAMES=0).
std::string RuntimeFlagOf(const std::string& program, const std::vector<std::string>& args, const char* flag,
                          const std::string& asanMore, const std::string& lsanMore) {
    const char* asan = getenv("ASAN_OPTIONS");
    const char* lsan = getenv("LSAN_OPTIONS");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0 &&
            std::strncmp(*e, "IQ_MAX_FRAMES=", 14) != 0)
            env.emplace_back(*e);
    }
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":" + asanMore + ":help=1:log_path=stderr");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") + ":" + lsanMore);
    env.push_back("IQ_MAX_FRAMES=0");
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    char path[] = "/tmp/iq_sanitizer_defaults_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) return "";
    close(file);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, path, O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::filesystem::remove(path);
    // Each flag is its name on a line of its own, then its description ending in "(Current Value: ...)".
    const std::string help = text.str();
    const size_t name = help.find("\t" + std::string(flag) + "\n");
    const std::string current = "(Current Value: ";
    const size_t at = name == std::string::npos ? name : help.find(current, name);
    if (at == std::string::npos) return "";
    const size_t begin = at + current.size();
    return help.substr(begin, help.find(')', begin) - begin);
}

}  // namespace SanitizerDefaultsTestLocal

// The game runs the tests start (this program again, or the game executable) carry the build's defaults whatever
// their environment: the leak checker's tracer crashed at exit after OpenGL runs with the TLS interceptor on. What
// a user asks for in ASAN_OPTIONS or LSAN_OPTIONS still wins.
TEST(SanitizerDefaults, ChildRunsStartWithTheTlsInterceptorOffUnlessTheUserAsks) {
    using namespace SanitizerDefaultsTestLocal;
    if (!UnderAddressSanitizer()) GTEST_SKIP() << "not the AddressSanitizer build";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    struct Program {
        const char* name;
        std::string path;
        std::vector<std::string> args;
    };
    const Program programs[] = {{"the test program", self, {"--gtest_filter=-*"}}, {"the game", iqKorvanePath, {}}};
    struct Case {
        const char* asanMore;
        const char* lsanMore;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", "false"},
        {"intercept_tls_get_addr=1", "", "true"},
        {"", "intercept_tls_get_addr=1", "true"},
    };
    for (const Program& p : programs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", ASAN_OPTIONS +" + c.asanMore + ", LSAN_OPTIONS +" + c.lsanMore);
            EXPECT_EQ(RuntimeFlagOf(p.path, p.args, "intercept_tls_get_addr", c.asanMore, c.lsanMore), c.expected);
        }
        // The user's other options reach the runtime beside the defaults.
        EXPECT_EQ(RuntimeFlagOf(p.path, p.args, "malloc_context_size", "malloc_context_size=7", ""), "7") << p.name;
    }
}
