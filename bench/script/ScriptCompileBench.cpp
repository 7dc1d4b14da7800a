// Compile and load speed: a generated 5,000-line script compiled from source, and read back from its
// compiled-script stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCClosureStream.h"

namespace {

// Five thousand lines of ordinary game-script shapes: functions, locals, loops, tables, classes, strings.
std::string MakeScript() {
    std::string text;
    // snprintf cuts off a piece that does not fit; both pieces below stay under half of this, but
    // a longer one would be broken without notice.
    char line[1024];
    int lines = 0;
    // Each round adds an 11-line class and a 7-line function, 18 in all, so the loop stops after
    // 278 rounds at 5004 lines. The round number goes into the names to keep them distinct.
    for (int i = 0; lines < 5000; ++i) {
        std::snprintf(line, sizeof(line),
                      "class Actor%d extends ::Object%d {\n"
                      "    health = %d;\n"
                      "    name = \"actor_%d\";\n"
                      "    constructor(h) { health = h; }\n"
                      "    function Damage(amount, scale = 1.5) {\n"
                      "        local dealt = (amount * scale).tointeger();\n"
                      "        health -= dealt;\n"
                      "        if (health < 0) { health = 0; return false; }\n"
                      "        return true;\n"
                      "    }\n"
                      "}\n",
                      i, i % 4, 100 + i, i);
        text += line;
        std::snprintf(line, sizeof(line),
                      "function Update%d(list, dt) {\n"
                      "    local sum = 0;\n"
                      "    foreach (i, v in list) { if (v > %d) sum += v * i; else sum -= dt; }\n"
                      "    for (local k = 0; k < 10; k++) sum = (sum << 1) ^ k;\n"
                      "    local t = { a = %d, b = \"text %d\", c = [1, 2, 3] };\n"
                      "    return sum + t.a;\n"
                      "}\n",
                      i, i % 17, i, i);
        text += line;
        lines += 18;
    }
    // The four base classes that the actors extend through i % 4; they are put in front of the
    // text so that they are defined before their first use.
    std::string prelude;
    for (int i = 0; i < 4; ++i) prelude += "class Object" + std::to_string(i) + " { id = " + std::to_string(i) + " }\n";
    return prelude + text;
}

// Built once and kept for the whole run, so the pointer Compile hands to the reader stays valid.
const std::string& Script() {
    static const std::string text = MakeScript();
    return text;
}

// Sets no print or error callback on the new VM. The caller must end it with sc_close.
HSCRIPTVM OpenQuietVM() {
    HSCRIPTVM v = sc_open(1024);
    return v;
}

// On success the compiled closure is left on the VM's stack, and the caller has to pop it; after a
// failure the callers here pop nothing.
bool Compile(HSCRIPTVM v) {
    const std::string& text = Script();
    SCBufState buffer{text.data(), 0, int32_t(text.size())};
    return SC_SUCCEEDED(sc_compile(v, SCBufReader, &buffer, "bench", false));
}

// Appends to the vector behind up and reports the full size as written.
int32_t WriteBytes(void* up, const void* data, int32_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(up);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return size;
}

// A read position over bytes it does not own; the vector must outlive it.
struct Source {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

int32_t ReadBytes(void* up, void* data, int32_t size) {
    Source* s = static_cast<Source*>(up);
    // Near the end this gives a short read: asked for 16 bytes with 10 left it copies 10, and the
    // next call returns 0. pos therefore never passes the end and the subtraction cannot wrap.
    size_t n = std::min(size_t(size), s->bytes->size() - s->pos);
    if (n) std::memcpy(data, s->bytes->data() + s->pos, n);
    s->pos += n;
    return int32_t(n);
}

void BM_CompileScript(benchmark::State& state) {
    HSCRIPTVM v = OpenQuietVM();
    for (auto _ : state) {
        if (!Compile(v)) {
            state.SkipWithError("compile failed");
            break;
        }
        // Without this the stack would grow by one closure in every iteration.
        sc_pop(v, 1);
    }
    // Counts source text here but stream bytes in the load benchmark, so compare the two by time
    // per iteration, not by bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Script().size()));
    sc_close(v);
}
BENCHMARK(BM_CompileScript)->Unit(benchmark::kMillisecond);

void BM_LoadCompiledScript(benchmark::State& state) {
    HSCRIPTVM v = OpenQuietVM();
    std::vector<uint8_t> bytes;
    // Compiling and writing happen once, before the timed loop; the write is tried only if there
    // is a closure on the stack.
    if (!Compile(v) || SC_FAILED(sc_writeclosure(v, WriteBytes, &bytes))) {
        state.SkipWithError("compile or write failed");
        sc_close(v);
        return;
    }
    sc_pop(v, 1);
    for (auto _ : state) {
        // A fresh source in each iteration, so every load starts again at byte 0.
        Source source{&bytes, 0};
        if (SC_FAILED(sc_readclosure(v, ReadBytes, &source))) {
            state.SkipWithError("read failed");
            break;
        }
        sc_pop(v, 1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    sc_close(v);
}
BENCHMARK(BM_LoadCompiledScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
