// libFuzzer entry for the command line and the start-up's environment values: the bytes, split at zero bytes
// into arguments, are joined into the one line the application reads and checked for the benchmark switch;
// each argument is also read as an IQ_MAX_FRAMES value. Nothing may fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/GameMain.h"
#include "app/Startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1, "korvane");
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start < size;) {
        const void* zero = std::memchr(text + start, 0, size - start);
        const size_t end = zero ? size_t(static_cast<const char*>(zero) - text) : size;
        words.emplace_back(text + start, end - start);
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string line = JoinCommandLine(int(words.size()), argv.data());
    volatile bool benchmark = IsBenchmarkCommandLine(line.c_str());
    (void)benchmark;
    for (size_t i = 1; i < words.size(); ++i) {
        uint32_t frames = 0;
        if (ParseMaxFrames(words[i].c_str(), frames) && frames == 0) {
            __builtin_trap();  // a frame count is positive
        }
    }
    return 0;
}
