// Benchmark: tokens per second of the script lexer on a typical game-script mix.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "script/vm/SCLexer.h"

namespace {

// A script-like chunk: keywords, identifiers, numbers, strings, operators and comments.
const char kChunk[] =
    "// Updates the agent's state once per frame.\n"
    "class CAgentBrain extends CBrainBase </ label = \"brain\" />\n"
    "{\n"
    "    m_fSpeed = 4.5;\n"
    "    m_nState = 0x10;\n"
    "    static kNames = [\"idle\", \"walk\", \"run\"];\n"
    "    constructor(owner, speed = 1.0) { base.constructor(owner); m_fSpeed *= speed; }\n"
    "    function Update(dt)\n"
    "    {\n"
    "        /* state machine */\n"
    "        local target = ::QWorld.FindNearest(m_vPos, 25.0, EPL_Player0 | EPL_Player1);\n"
    "        if (target != null && m_nState <= 2) { m_nState++; Say(@\"c:\\path\" + 'x'); }\n"
    "        foreach (i, name in kNames) if (name == \"run\") return i << 2 >>> 1;\n"
    "        m_fTimer -= dt; m_aQueue.append({ id = 17, when = m_fTimer * 0.5 });\n"
    "    }\n"
    "}\n";

// user points to the caller's cursor, which moves one byte per call. At the terminating zero it
// stays put, so further reads keep returning 0 and never run past the text. Going through unsigned
// char keeps bytes above 127 from turning negative.
int32_t ReadChar(void* user) {
    auto** cursor = static_cast<const char**>(user);
    unsigned char c = static_cast<unsigned char>(**cursor);
    if (c) ++*cursor;
    return c;
}

// Stops the whole program on a lexing error, so no speed is reported for a text that was only
// partly read.
void OnError(void*, const char*) { std::abort(); }

void BM_LexScript(benchmark::State& state) {
    std::string source;
    while (source.size() < 64 * 1024) source += kChunk;
    // Adds up over all iterations and is not reset, as the rate counter below needs the total.
    int64_t tokens = 0;
    for (auto _ : state) {
        // A fresh cursor and lexer in each iteration, so every pass reads the whole source; a
        // token value of 0 ends the pass.
        const char* cursor = source.c_str();
        SCLexer lexer(nullptr, &ReadChar, &cursor, &OnError, nullptr);
        while (lexer.Lex()) ++tokens;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
    // kIsRate makes the library divide the total by the elapsed time.
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexScript);

}  // namespace

BENCHMARK_MAIN();
