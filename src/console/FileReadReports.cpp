// The data files that are there but could not be read, reported by the file system and printed by the console.
#include "console/FileReadReports.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "console/Console.h"
#include "core/FileSystem.h"

namespace FileReadReportsLocal {

// Standard containers: the queue is filled from any thread and outlives no engine allocator question.
struct CQueue {
    std::mutex lock;
    std::vector<std::string> pending;
    std::set<std::string> reported;
};

CQueue& Queue() {
    static CQueue queue;
    return queue;
}

struct CInstall {
    CInstall() { FileReadFailureReport = &QueueFileReadReport; }
};
CInstall s_install;

}  // namespace FileReadReportsLocal

void QueueFileReadReport(const char* fileName) {
    FileReadReportsLocal::CQueue& queue = FileReadReportsLocal::Queue();
    const std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.reported.insert(fileName ? fileName : "").second) queue.pending.emplace_back(fileName ? fileName : "");
}

void PrintFileReadReports(CConsole& console) {
    FileReadReportsLocal::CQueue& queue = FileReadReportsLocal::Queue();
    std::vector<std::string> names;
    {
        const std::lock_guard<std::mutex> hold(queue.lock);
        if (queue.pending.empty()) return;
        names.swap(queue.pending);
    }
    for (const std::string& name : names) {
        console.Print(nullptr, CConsole::kFailureColour, "Error: \"%s\" is there but cannot be read\n", name.c_str());
    }
}
