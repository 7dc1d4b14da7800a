// ScriptValueWriter: writes one script value in the script-value stream format; the buffer writer.
#pragma once

#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

// Writers always write version 2: the magic, then one value record. A bool is 1 or 0; a string is the length
// of its text up to the first zero byte and those bytes; a table is its entry count and its entries in
// iteration order; an instance is its class's name in the root table, then the value its `Serialize` method
// returns when it has one, nothing when it answers `in` for "__ci", and otherwise every member of its class
// that holds no function, name and instance value, closed by a null record. Any other value is written as its
// text under its own type id, and the write reports false; inside a container such a value only leaves its
// record, and the container counts as written.
//
// A write fails when the sink refuses bytes, when an instance's class is not among the root table's entries or
// when containers nest deeper than the limit (a table that holds itself); what was written up to then stays.
class ScriptValueWriter {
public:
    explicit ScriptValueWriter(HSCRIPTVM v) : m_pVM(v) {}
    virtual ~ScriptValueWriter() = default;
    ScriptValueWriter(const ScriptValueWriter&) = delete;
    ScriptValueWriter& operator=(const ScriptValueWriter&) = delete;

    // The magic and one value record.
    bool Write(const SCRawObject& value);
    bool WriteHeader();
    // One value record, recursively.
    bool WriteValue(const SCRawObject& value);
    // The root-table name of a class, through the writer's cache: the root table is walked once per class
    // for the writer's whole life. False when no root-table entry holds the class.
    bool FindScriptClassName(const SCRawObject& cls, SCObject& name);
    // How often the root table was walked for a class name (statistics and tests).
    uint32_t RootTableWalks() const { return m_RootWalks; }

protected:
    // Takes all the bytes or fails.
    virtual bool WriteBytes(const void* data, uint32_t size) = 0;

private:
    bool Write(const SCRawObject& value, uint32_t depth);
    bool WriteInstance(const SCRawObject& value, uint32_t depth);
    bool WriteTypeId(uint32_t id);
    bool WriteU32(uint32_t value);
    bool WriteText(uint32_t id, const char* text, int32_t length);

    // Class-name cache, ordered by the class object's address.
    struct CachedClassName {
        const void* cls;
        SCObject name;
    };

    // Every byte goes through here. A refused byte, the nesting limit or an instance whose class has no
    // root-table name aborts the whole write; a value without a stream form does not.
    bool Emit(const void* data, uint32_t size);

    HSCRIPTVM m_pVM;
    bool m_bAborted = false;
    SCVector<CachedClassName> m_ClassNames;
    uint32_t m_RootWalks = 0;
};

// Writes into a growing memory block, which the save system hands on as its binary block.
class ScriptValueBufferWriter : public ScriptValueWriter {
public:
    explicit ScriptValueBufferWriter(HSCRIPTVM v) : ScriptValueWriter(v) {}

    const uint8_t* Data() const { return m_Bytes.Data(); }
    uint32_t Size() const { return m_Bytes.Size(); }
    void Clear() { m_Bytes.Free(); }

protected:
    bool WriteBytes(const void* data, uint32_t size) override;

private:
    SCVector<uint8_t> m_Bytes;
};
