// ScriptValueFileWriter: the script-value stream writer over an open file writer.
#include "script/vm/ScriptValueFileWriter.h"

#include <climits>

bool ScriptValueFileWriter::WriteBytes(const void* data, uint32_t size) {
    IFile* file = m_Writer ? m_Writer->file : nullptr;
    if (!file || !file->IsOpen()) return false;
    if (size == 0) return true;
    if (size > uint32_t(INT_MAX)) return false;
    return file->Write(data, int(size)) == int(size);
}
