// ScriptValueFileWriter: the script-value stream writer over an open file writer.
#pragma once

#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "script/vm/ScriptValueWriter.h"

// Writes at the file's current position; every write must take all its bytes. A container without an open
// file fails the first write.
class ScriptValueFileWriter : public ScriptValueWriter {
public:
    ScriptValueFileWriter(HSCRIPTVM v, Ptr<CFileWriterContainer> writer)
        : ScriptValueWriter(v), m_Writer(static_cast<Ptr<CFileWriterContainer>&&>(writer)) {}

protected:
    bool WriteBytes(const void* data, uint32_t size) override;

private:
    Ptr<CFileWriterContainer> m_Writer;
};
