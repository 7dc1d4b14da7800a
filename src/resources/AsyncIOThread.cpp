// The asynchronous I/O thread.
#include "resources/AsyncIOThread.h"

#include "core/Placeholder.h"

CAsyncIOThread g_asyncIOThread;

bool CAsyncIOThread::HasPendingJobs() {
    IQ_PLACEHOLDER();
    return false;
}
