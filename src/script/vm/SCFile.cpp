// SCFile: the file stream over the script file handles.
#include "script/vm/SCFile.h"

#include "script/vm/ScriptFileTable.h"

SCFile::~SCFile() {
    // A stream built with owns false leaves the handle open, so whoever opened it must still close
    // it.
    if (m_uHandle && m_bOwns) ScriptFileClose(m_uHandle);
    m_uHandle = 0;
}

int32_t SCFile::Read(void* buffer, int32_t size) { return ScriptFileRead(m_uHandle, 1, size, buffer); }

int32_t SCFile::Write(const void* buffer, int32_t size) { return ScriptFileWrite(m_uHandle, buffer, size); }

int32_t SCFile::Flush() { return ScriptFileFlush(m_uHandle); }

int32_t SCFile::Tell() { return ScriptFileTell(m_uHandle); }

int32_t SCFile::Seek(int32_t offset, int32_t origin) {
    // Stream origins to the file layer's: current 1, end 2, start 0.
    switch (origin) {
        case SC_SEEK_CUR:
            return ScriptFileSeek(m_uHandle, offset, 1);
        case SC_SEEK_END:
            return ScriptFileSeek(m_uHandle, offset, 2);
        case SC_SEEK_SET:
            return ScriptFileSeek(m_uHandle, offset, 0);
        // An unknown origin fails with -1 before the file layer is called, so the position stays
        // put.
        default:
            return -1;
    }
}

// Measures by moving: remembers the position, seeks to the end, reads the offset there and seeks
// back. EOS() runs through here, so it moves the position too.
int32_t SCFile::Len() {
    int32_t pos = Tell();
    Seek(0, SC_SEEK_END);
    int32_t len = Tell();
    Seek(pos, SC_SEEK_SET);
    return len;
}

bool SCFile::IsValid() { return m_uHandle != 0 && ScriptFileIsOpen(m_uHandle); }
