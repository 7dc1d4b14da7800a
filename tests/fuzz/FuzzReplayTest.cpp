// Every fuzz target's seed corpus and kept regressions, run through the target's own entry point.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../SanitizerRuntime.h"
#include "FuzzReplayTargets.h"

namespace FuzzReplayTestLocal {

std::filesystem::path FuzzFolder() { return std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "fuzz"; }

// The files of corpus/<target>/ and regressions/<target>/, in name order.
std::vector<std::filesystem::path> Inputs(const std::string& target) {
    std::vector<std::filesystem::path> files;
    for (const char* kind : {"corpus", "regressions"}) {
        const std::filesystem::path folder = FuzzFolder() / kind / target;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// libFuzzer stops at an allocation beyond its limit; this program has none of its own, so a cap on the address
// space makes such an allocation fail here too. The sanitizers reserve far more address space than that.
void CapAddressSpace() {
    if (UnderSanitizer()) return;
    static const bool capped = [] {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t cap = rlim_t(pages) * 4096 + (rlim_t(768) << 20);
        const rlimit limit{cap, cap};
        return setrlimit(RLIMIT_AS, &limit) == 0;
    }();
    (void)capped;
}

class FuzzReplayTest : public ::testing::TestWithParam<size_t> {};

TEST_P(FuzzReplayTest, SeedsAndRegressionsRunCleanly) {
    const FuzzReplayTarget& target = iqFuzzReplayTargets[GetParam()];
    const std::vector<std::filesystem::path> inputs = Inputs(target.name);
    ASSERT_FALSE(inputs.empty()) << "fuzz/corpus/" << target.name << " holds no seed";
    CapAddressSpace();
    for (const std::filesystem::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A crash or abort of the entry fails the whole program, which names the input first.
        std::fprintf(stderr, "%s: %s\n", target.name, path.filename().c_str());
        const int result = target.entry(bytes.data(), bytes.size());
        EXPECT_TRUE(result == 0 || result == -1) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::Range(size_t(0), iqFuzzReplayTargetCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(iqFuzzReplayTargets[info.param].name);
                         });

}  // namespace FuzzReplayTestLocal
