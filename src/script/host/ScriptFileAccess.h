// Script file access: value files, text files, folder listings, file writers, big buffers and file lists.
#pragma once

// QFileSystem's static functions hand paths to the engine file system as the script gives them, with one
// rule of their own: what scripts write stays where the script file class may write (no absolute path, no
// drive, no ".."), so SaveTo and SaveStringTo refuse other names and a QFileWriter on one is invalid. Reads
// take any name. QBigBuffer is a byte buffer scripts fill with text and write in one piece; QFileWriter keeps
// its file open until its instance goes; QFileList holds the names a folder listing found. All of it runs
// on the thread that runs the VM; the found-folder list and the loaded text are one per process.

#include <cstdint>

#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/Ptr.h"
#include "script/host/ScriptObject.h"

// A growable byte buffer {data, size, capacity}; its bytes are under the dynamic-array tag.
class QBigBuffer {
public:
    QBigBuffer() = default;
    QBigBuffer(const QBigBuffer&) = delete;
    // A copy of the other's bytes (ByteArrayAssign).
    QBigBuffer& operator=(const QBigBuffer& other);
    ~QBigBuffer();

    // Exactly `capacity` bytes of room; false when they cannot be had.
    bool Reserve(uint32_t capacity);
    // Appends the text without its zero, growing to the needed size + 1,000,000 when the room is short.
    // Nothing is appended when the size would pass 32 bits or memory runs out.
    void Write(const char* text);
    // Appends raw bytes by the same rule; false when nothing was appended.
    bool Append(const void* bytes, uint32_t length);

    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// Copies the source's bytes onto the destination: a longer source than the destination's room gets a block of
// exactly its size (the capacity never shrinks). Returns the destination.
QBigBuffer& ByteArrayAssign(QBigBuffer& destination, const QBigBuffer& source);

// A file opened for writing by a script.
class QFileWriter {
public:
    // True when no file is open (the name was refused or could not be opened).
    bool IsInvalid() const;
    // Writes the text without its zero and without a newline.
    void Save(const char* text);
    void SaveBuffer(QBigBuffer* buffer);

    Ptr<CFileWriterContainer> writer;
};

// The names a folder listing found.
class QFileList {
public:
    void FindFiles(const char* folder, const char* mask);
    int32_t GetSize() const { return int32_t(names.Count()); }
    // The name at the index; "" outside the list.
    const char* Get(int32_t index) const;

    TFileNameArray names;
};

// The static functions of QFileSystem.
struct QFileSystem {
    static ScriptObject LoadFrom(const char* path);
    static const char* LoadStringFrom(const char* path);
    static void SaveStringTo(const char* path, const char* text);
    static bool SaveTo(const char* path, ScriptObject value);
    static int32_t FindDirectories(const char* folder, bool recursive);
    static const char* GetFound(int32_t index);
    static bool Exist(const char* path);
};
