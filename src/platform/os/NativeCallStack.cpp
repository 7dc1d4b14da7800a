// Native call stacks: the return addresses of the current thread, and the symbols and source lines behind them.
#include "platform/os/NativeCallStack.h"

#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/SymbolName.h"

namespace iq::os {

namespace {

// The handler's own frames and the signal trampoline sit above the faulting frame.
constexpr int kMaxRawFrames = 96;

// One row of the executable's line tables: from its address on, code belongs to that line of that file
// until the next row. A row without a file ends a run of code (what follows has no line).
struct SourceLineRow {
    uint32_t offset;  // from the executable's load bias
    uint32_t line;
    uint32_t file;
};
constexpr uint32_t kNoFile = UINT32_MAX;

// Built once, on a thread of its own so that start-up does not wait for it, from libdw's tables, which are
// then freed: kept whole they would be several times larger. A lookup is a binary search that neither
// allocates nor locks, so it is safe in a signal handler. Only the executable's own code has rows; addresses
// of other modules find none.
struct SourceLineTable {
    uintptr_t bias = 0;
    std::vector<SourceLineRow> rows;  // by offset; at one offset, the end of a run before a new run
    std::vector<std::string> files;
};

enum : int { kLinesNotRead, kLinesReading, kLinesReady };
std::atomic<int> s_linesState{kLinesNotRead};
// Never freed: the reading thread may still be at work when the process exits.
const SourceLineTable* s_sourceLines = nullptr;

// The reading thread, as it names itself when it starts.
std::atomic<pthread_t> s_reader{};
std::atomic<bool> s_readerKnown{false};
std::atomic<bool> s_linesWaited{false};

// A crash in the first moments of a run waits this long for the table rather than lose every line.
constexpr int kLineWaitSteps = 200;
constexpr long kLineWaitStepNanoseconds = 10 * 1000 * 1000;

char* s_debugInfoPath = nullptr;
const Dwfl_Callbacks kDwflCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                       &s_debugInfoPath};

void ReadSourceLines(Dwfl_Module* module, SourceLineTable& table) {
    Dwarf_Addr bias = 0;
    if (dwfl_module_getdwarf(module, &bias) == nullptr) return;
    table.bias = uintptr_t(bias);
    std::unordered_map<std::string, uint32_t> fileIndex;
    for (Dwarf_Die* cu = dwfl_module_nextcu(module, nullptr, &bias); cu != nullptr;
         cu = dwfl_module_nextcu(module, cu, &bias)) {
        size_t count = 0;
        if (dwfl_getsrclines(cu, &count) != 0) continue;
        for (size_t i = 0; i < count; ++i) {
            Dwfl_Line* row = dwfl_onesrcline(cu, i);
            Dwarf_Addr address = 0;
            int line = 0;
            const char* file =
                row != nullptr ? dwfl_lineinfo(row, &address, &line, nullptr, nullptr, nullptr) : nullptr;
            if (row == nullptr || address < table.bias || address - table.bias > UINT32_MAX) continue;
            Dwarf_Addr lineBias = 0;
            bool endOfRun = false;
            dwarf_lineendsequence(dwfl_dwarf_line(row, &lineBias), &endOfRun);
            uint32_t fileNumber = kNoFile;
            if (!endOfRun && file != nullptr) {
                auto [it, added] = fileIndex.try_emplace(file, uint32_t(table.files.size()));
                if (added) table.files.emplace_back(file);
                fileNumber = it->second;
            }
            table.rows.push_back({uint32_t(address - table.bias), endOfRun ? 0u : uint32_t(line), fileNumber});
        }
    }
    std::stable_sort(table.rows.begin(), table.rows.end(), [](const SourceLineRow& a, const SourceLineRow& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        return a.file == kNoFile && b.file != kNoFile;
    });
    // A row that repeats the line before it adds nothing to a lookup.
    size_t kept = 0;
    for (const SourceLineRow& row : table.rows) {
        if (kept > 0 && table.rows[kept - 1].file == row.file && table.rows[kept - 1].line == row.line) continue;
        table.rows[kept++] = row;
    }
    table.rows.resize(kept);
    table.rows.shrink_to_fit();
}

Dwfl_Module* OwnModule(Dwfl* dwfl) {
    dwfl_report_begin(dwfl);
    const bool reported = dwfl_linux_proc_report(dwfl, getpid()) == 0;
    if (dwfl_report_end(dwfl, nullptr, nullptr) != 0 || !reported) return nullptr;
    return dwfl_addrmodule(dwfl, Dwarf_Addr(reinterpret_cast<uintptr_t>(&OwnModule)));
}

void* ReadOwnSourceLines(void*) {
    s_reader.store(pthread_self());
    s_readerKnown.store(true);
    auto* table = new SourceLineTable;
    if (Dwfl* dwfl = dwfl_begin(&kDwflCallbacks)) {
        if (Dwfl_Module* module = OwnModule(dwfl)) ReadSourceLines(module, *table);
        dwfl_end(dwfl);
    }
    s_sourceLines = table;
    s_linesState.store(kLinesReady, std::memory_order_release);
    return nullptr;
}

void PrepareSourceLines() {
    int expected = kLinesNotRead;
    if (!s_linesState.compare_exchange_strong(expected, kLinesReading)) return;
    pthread_t reader;
    if (pthread_create(&reader, nullptr, ReadOwnSourceLines, nullptr) == 0) {
        pthread_detach(reader);
    } else {
        ReadOwnSourceLines(nullptr);
    }
}

// Once per process, and never on the reading thread itself (a fault inside the reader would wait for itself).
void WaitForSourceLines() {
    if (s_linesWaited.exchange(true) || (s_readerKnown.load() && pthread_equal(s_reader.load(), pthread_self()))) {
        return;
    }
    for (int step = 0; step < kLineWaitSteps && s_linesState.load(std::memory_order_acquire) == kLinesReading; ++step) {
        const timespec pause{0, kLineWaitStepNanoseconds};
        nanosleep(&pause, nullptr);
    }
}

void FindSourceLine(uintptr_t address, CodeAddressInfo& info) {
    WaitForSourceLines();
    if (s_linesState.load(std::memory_order_acquire) != kLinesReady) return;
    const SourceLineTable& table = *s_sourceLines;
    if (table.rows.empty() || address < table.bias || address - table.bias > UINT32_MAX) return;
    const auto offset = uint32_t(address - table.bias);
    auto after = std::upper_bound(table.rows.begin(), table.rows.end(), offset,
                                  [](uint32_t value, const SourceLineRow& row) { return value < row.offset; });
    if (after == table.rows.begin()) return;
    const SourceLineRow& row = *(after - 1);
    if (row.file == kNoFile) return;
    info.sourcePath = table.files[row.file].c_str();
    info.line = int(row.line);
}

}  // namespace

bool PrepareNativeCallStack() {
    // The first backtrace() loads the unwinder with dlopen, which allocates: do it now, not in a crash.
    void* frames[4];
    const bool walks = backtrace(frames, 4) > 0;
    PrepareSourceLines();
    return walks;
}

size_t CaptureNativeCallStack(uintptr_t faultPc, uintptr_t* frames, size_t maxFrames) {
    void* raw[kMaxRawFrames];
    int count = backtrace(raw, kMaxRawFrames);
    if (count <= 0) return 0;
    int first = 0;
    if (faultPc != 0) {
        for (int i = 0; i < count; ++i) {
            if (uintptr_t(raw[i]) == faultPc) {
                first = i;
                break;
            }
        }
    }
    size_t written = 0;
    for (int i = first; i < count && written < maxFrames; ++i) {
        if (raw[i] == nullptr) break;
        frames[written++] = uintptr_t(raw[i]);
    }
    return written;
}

void DescribeCodeAddress(uintptr_t address, bool isReturnAddress, char* symbolBuffer, size_t symbolBufferSize,
                         CodeAddressInfo& info) {
    info = CodeAddressInfo{};
    // A return address is the instruction after the call: its line may already be the next statement.
    if (address != 0) FindSourceLine(isReturnAddress ? address - 1 : address, info);
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(address), &found) == 0) return;
    if (found.dli_sname == nullptr || found.dli_saddr == nullptr) return;
    if (!UndecorateSymbolName(found.dli_sname, symbolBuffer, symbolBufferSize)) return;
    info.symbol = symbolBuffer;
    info.displacement = uint64_t(address - uintptr_t(found.dli_saddr));
}

}  // namespace iq::os
