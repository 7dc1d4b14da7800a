// A text file written with raw system calls, for the crash path: no allocation, no buffering.
#pragma once

#include <cstddef>

namespace iq::os {

// Text mode as the crash report wants it: every line feed is written as carriage return and line feed.
// Create replaces an existing file. Every call is safe inside a signal handler.
class CCrashFile {
public:
    CCrashFile() = default;
    ~CCrashFile();
    CCrashFile(const CCrashFile&) = delete;
    CCrashFile& operator=(const CCrashFile&) = delete;

    bool Create(const char* path);
    bool IsOpen() const { return m_fd >= 0; }

    // Writes text, turning "\n" into "\r\n". Returns false when a write failed.
    bool WriteText(const char* text, size_t length);
    bool WriteText(const char* text);

    void Close();

private:
    bool WriteRaw(const char* data, size_t length);

    int m_fd = -1;
};

// Local calendar time, for stamps written from the crash path.
struct LocalTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Loads the time zone so that GetLocalTime never has to read files or allocate later.
void PrepareLocalTime();

// The current local time.
LocalTime GetLocalTime();

}  // namespace iq::os
