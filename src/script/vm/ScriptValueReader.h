// ScriptValueReader: turns a script-value stream in memory back into a script value; ReadScriptValueFromBuffer.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

// The stream is untrusted data (save games, profiles, files scripts load): every field is read against the
// bytes left, and a record cut by the end of the buffer, an unknown type id, a class name that names no
// readable class or nesting past the limit ends the whole read, because the records after it can no longer
// be found. What a read gives back on such a failure is null, never a half-built value.
//
// A class name must name a class among the root table's entries. Classes bound to native engine types (they
// carry a type tag or answer `in` for "__ci") are only read when their attributes table holds
// "serialize" = true, so the data cannot pick which engine constructors run.
class ScriptValueReader {
public:
    ScriptValueReader(HSCRIPTVM v, const void* data, uint32_t size);

    // Reads the optional header: the magic selects version 2 and is skipped, anything else selects version 1
    // and nothing is skipped.
    void ReadHeader();
    // One value record, recursively. A value whose type cannot be read back (a function, a class, a thread...)
    // comes back as its text and the read fails; inside tables, arrays and instances such values are kept as
    // text and do not fail the container.
    bool ReadValue(SCObject& out);
    // The class that `name` names in the root table, through the read's cache.
    bool FindClass(SCObject& outClass, const SCRawObject& name);

    int32_t Version() const { return m_nVersion; }
    uint32_t Position() const { return m_uPos; }
    // Drops the class cache.
    void ClearCache() { m_ClassCache.Free(); }

private:
    // Failed: the record was read whole but gives no proper value. Broken: the stream is out of step.
    enum class Result { Ok, Failed, Broken };

    Result Read(SCObject& out, uint32_t depth);
    Result ReadTable(SCObject& out, uint32_t depth);
    Result ReadArray(SCObject& out, uint32_t depth);
    Result ReadInstance(SCObject& out, uint32_t depth);
    // A length and that many bytes as a script string, the text ending at its first zero byte.
    bool ReadText(SCObject& out);
    bool ReadBytes(void* dest, uint32_t size);
    bool ReadU32(uint32_t& value);
    bool ReadTypeId(uint32_t& id);
    // True when `count` records (each at least `recordsPer` type fields long) can still fit in the buffer.
    bool CountFits(uint32_t count, uint32_t recordsPer) const;
    bool IsReadableClass(const SCRawObject& cls);

    struct CachedClass {
        String name;
        SCObject cls;
    };

    HSCRIPTVM m_pVM;
    const uint8_t* m_pData;
    uint32_t m_uSize;
    uint32_t m_uPos = 0;
    int32_t m_nVersion = 1;
    SCVector<CachedClass> m_ClassCache;
};

// Reads the header and one value from the buffer into `out`, then drops the class cache. False when the read
// failed; `out` is then null, or the text of a value that cannot be read back.
bool ReadScriptValueFromBuffer(HSCRIPTVM v, const void* buffer, uint32_t length, SCObject& out);
