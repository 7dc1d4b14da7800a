// A text file written with raw system calls, for the crash path: no allocation, no buffering.
#include "platform/os/CrashFile.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace iq::os {

CCrashFile::~CCrashFile() { Close(); }

bool CCrashFile::Create(const char* path) {
    // Reusing the object must not leak the descriptor of the file still open.
    Close();
    m_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

bool CCrashFile::WriteRaw(const char* data, size_t length) {
    while (length > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped; a zero
        // result counts as failure and cannot loop forever.
        ssize_t written = write(m_fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}

bool CCrashFile::WriteText(const char* text, size_t length) {
    if (m_fd < 0) return false;
    bool ok = true;
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\n') continue;
        // WriteRaw stands left of && so that later runs are still written after a failure, while
        // ok remembers it. "a\nb" goes out as "a", "\r\n", "b".
        ok = WriteRaw(text + runStart, i - runStart) && ok;
        ok = WriteRaw("\r\n", 2) && ok;
        runStart = i + 1;
    }
    return WriteRaw(text + runStart, length - runStart) && ok;
}

bool CCrashFile::WriteText(const char* text) { return WriteText(text, strlen(text)); }

void CCrashFile::Close() {
    if (m_fd < 0) return;
    close(m_fd);
    // Makes a second Close, or the destructor after it, do nothing.
    m_fd = -1;
}

void PrepareLocalTime() {
    tzset();
    // The converted time is thrown away; the call only makes the zone loading happen now.
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
}

LocalTime GetLocalTime() {
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    LocalTime local;
    // tm counts years from 1900 and months from 0.
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    return local;
}

}  // namespace iq::os
