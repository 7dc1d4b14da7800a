// ScriptValueReader: the script-value stream reader and ReadScriptValueFromBuffer.
#include "script/vm/ScriptValueReader.h"

#include <cstring>

#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueStream.h"

// Decodes one script value from a byte buffer that the reader points into without copying, so the
// buffer must outlive it. ReadHeader picks the stream version, which sets the width of type
// fields; ReadValue then starts Read, which hands containers to ReadTable, ReadArray and
// ReadInstance, and these call Read again for their parts. They share the cursor m_uPos, which
// never passes m_uSize. Broken travels up through the recursion and ends the read, while Failed
// still leaves the cursor on the next record. Rebuilding instances runs script code: constructors
// and Deserialize methods.
ScriptValueReader::ScriptValueReader(HSCRIPTVM v, const void* data, uint32_t size)
    : m_pVM(v), m_pData(static_cast<const uint8_t*>(data)), m_uSize(data ? size : 0) {}

void ScriptValueReader::ReadHeader() {
    uint32_t magic = 0;
    const uint32_t start = m_uPos;
    if (ReadU32(magic) && magic == SCRIPT_VALUE_STREAM_MAGIC) {
        m_nVersion = 2;
        return;
    }
    // A version 1 stream begins directly with a record, so the four bytes just tested are its type
    // field and must be read again.
    m_uPos = start;
    m_nVersion = 1;
}

bool ScriptValueReader::ReadBytes(void* dest, uint32_t size) {
    // Subtracting cannot wrap because m_uPos never exceeds m_uSize. Adding could: position 8 plus
    // size 0xFFFFFFFF wraps to 7 and would pass.
    if (size > m_uSize - m_uPos) return false;
    memcpy(dest, m_pData + m_uPos, size);
    m_uPos += size;
    return true;
}

bool ScriptValueReader::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ScriptValueReader::ReadTypeId(uint32_t& id) {
    if (m_nVersion == 2) {
        uint8_t b[2];
        if (!ReadBytes(b, 2)) return false;
        id = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        return true;
    }
    uint32_t mask;
    if (!ReadU32(mask)) return false;
    // Version 1 stores the type as a bit mask and the id is its lowest set bit, so 0x20 gives 5.
    // Zero is handled apart because __builtin_ctz is undefined for it.
    id = mask ? uint32_t(__builtin_ctz(mask)) : 32;
    return true;
}

bool ScriptValueReader::CountFits(uint32_t count, uint32_t recordsPer) const {
    // A record takes at least its type field, so a version 2 table claiming 100 pairs needs 100 *
    // 2 * 2 = 400 bytes. The 64-bit product keeps a huge count from wrapping to a small one.
    const uint64_t least = uint64_t(count) * recordsPer * (m_nVersion == 2 ? 2 : 4);
    return least <= uint64_t(m_uSize - m_uPos);
}

bool ScriptValueReader::ReadText(SCObject& out) {
    uint32_t length;
    if (!ReadU32(length) || length > m_uSize - m_uPos) return false;
    const char* text = reinterpret_cast<const char*>(m_pData + m_uPos);
    const void* zero = memchr(text, 0, length);
    const uint32_t used = zero ? uint32_t(static_cast<const char*>(zero) - text) : length;
    out = SCString::Create(m_pVM->m_pSharedState, text, int32_t(used));
    // The cursor skips the full stored length even when the text was cut: five bytes "ab", zero,
    // "cd" give "ab" but advance by 5, keeping the next record in step.
    m_uPos += length;
    return true;
}

bool ScriptValueReader::ReadValue(SCObject& out) {
    SCObject value;
    const Result r = Read(value, 0);
    if (r == Result::Broken) {
        out.Null();
        return false;
    }
    // Failed also gets here, so the caller receives the text along with false.
    out = std::move(value);
    return r == Result::Ok;
}

ScriptValueReader::Result ScriptValueReader::Read(SCObject& out, uint32_t depth) {
    out.Null();
    uint32_t id;
    if (!ReadTypeId(id)) return Result::Broken;
    uint32_t word;
    switch (id) {
        case SCID_NULL:
            return Result::Ok;
        case SCID_INTEGER:
            if (!ReadU32(word)) return Result::Broken;
            out = int32_t(word);
            return Result::Ok;
        case SCID_FLOAT: {
            if (!ReadU32(word)) return Result::Broken;
            float f;
            memcpy(&f, &word, 4);
            out = f;
            return Result::Ok;
        }
        case SCID_BOOL: {
            // Any byte but 0 is true; the value keeps the one true payload every bool has.
            uint8_t b;
            if (!ReadBytes(&b, 1)) return Result::Broken;
            out = b != 0;
            return Result::Ok;
        }
        case SCID_STRING:
            return ReadText(out) ? Result::Ok : Result::Broken;
        case SCID_TABLE:
        case SCID_ARRAY:
        case SCID_INSTANCE:
            // The outermost container arrives with depth 0, so 256 may nest and the 257th is
            // refused.
            if (depth >= SCRIPT_VALUE_STREAM_MAX_DEPTH) return Result::Broken;
            if (id == SCID_TABLE) return ReadTable(out, depth + 1);
            if (id == SCID_ARRAY) return ReadArray(out, depth + 1);
            return ReadInstance(out, depth + 1);
        default:
            if (id >= SCID_COUNT) return Result::Broken;
            // Functions, classes, threads and the like were written as their text: keep the text, fail the value.
            return ReadText(out) ? Result::Failed : Result::Broken;
    }
}

ScriptValueReader::Result ScriptValueReader::ReadTable(SCObject& out, uint32_t depth) {
    uint32_t count;
    if (!ReadU32(count) || !CountFits(count, 2)) return Result::Broken;
    SCObject table(SCTable::Create(m_pVM->m_pSharedState, 0));
    for (uint32_t i = 0; i < count; ++i) {
        SCObject key, val;
        const Result rk = Read(key, depth);
        if (rk == Result::Broken) return Result::Broken;
        // The value is read even when its key failed, since its bytes must be consumed before the
        // next pair.
        const Result rv = Read(val, depth);
        if (rv == Result::Broken) return Result::Broken;
        // A key that did not read back, or null, has no place in a table: the pair is dropped.
        if (rk != Result::Ok || key.IsNull()) continue;
        table.Table()->NewSlot(key, val);
    }
    out = std::move(table);
    return Result::Ok;
}

ScriptValueReader::Result ScriptValueReader::ReadArray(SCObject& out, uint32_t depth) {
    uint32_t count;
    if (!ReadU32(count) || !CountFits(count, 1)) return Result::Broken;
    // The array is allocated at full size up front, which CountFits has bounded by the bytes left.
    // At two bytes or more per element the count also stays below 2^31, so the cast cannot turn
    // negative.
    SCObject array(SCArray::Create(m_pVM->m_pSharedState, int32_t(count)));
    for (uint32_t i = 0; i < count; ++i) {
        SCObject val;
        if (Read(val, depth) == Result::Broken) return Result::Broken;
        array.Array()->Set(int32_t(i), val);
    }
    out = std::move(array);
    return Result::Ok;
}

ScriptValueReader::Result ScriptValueReader::ReadInstance(SCObject& out, uint32_t depth) {
    SCObject name, cls;
    if (Read(name, depth) != Result::Ok || !FindClass(cls, name)) return Result::Broken;

    SCSharedState* ss = m_pVM->m_pSharedState;
    SCObject inst(cls.Class()->CreateInstance()), ignored;
    // The constructor runs without arguments and before any stored state is applied, so stored
    // fields overwrite its defaults. Its outcome is ignored.
    ScriptValueStreamCall(m_pVM, inst, ss->m_ConstructorName, nullptr, ignored);

    SCObject deserialize(SCString::Create(ss, "Deserialize"));
    if (ScriptValueStreamHas(m_pVM, inst, deserialize)) {
        // Files written before a class had Serialize end with its name: the instance stays as constructed.
        if (m_uPos >= m_uSize) {
            out = std::move(inst);
            return Result::Ok;
        }
        SCObject data;
        if (Read(data, depth) == Result::Broken) return Result::Broken;
        // The data may be the text of a Failed value. A Deserialize call that fails does not fail
        // the record, whose bytes are already consumed.
        ScriptValueStreamCall(m_pVM, inst, deserialize, &data, ignored, true);
        out = std::move(inst);
        return Result::Ok;
    }
    // For such a class without Serialize the writer stores only the name, so looking for members
    // here would swallow the records that follow.
    if (ScriptValueStreamHas(m_pVM, inst, SCObject(SCString::Create(ss, "__ci")))) {
        out = std::move(inst);
        return Result::Ok;
    }
    for (;;) {
        SCObject member, val;
        // Members carry no count; a null in place of a name ends them. Unlike a table key, a name
        // that reads as Failed breaks the stream.
        if (Read(member, depth) != Result::Ok) return Result::Broken;
        if (member.IsNull()) break;
        if (Read(val, depth) == Result::Broken) return Result::Broken;
        // Fields only: methods, static values and names the class does not have are dropped.
        inst.Instance()->Set(member, val);
    }
    out = std::move(inst);
    return Result::Ok;
}

bool ScriptValueReader::IsReadableClass(const SCRawObject& found) {
    if (found.m_Type != SCTYPE_CLASS) return false;
    SCClass* cls = found.Class();
    SCSharedState* ss = m_pVM->m_pSharedState;
    SCObject probe;
    const bool native =
        cls->m_pTypeTag != nullptr || cls->m_pMembers->Get(SCObject(SCString::Create(ss, "__ci")), probe);
    if (!native) return true;
    SCObject mark;
    return cls->m_Attributes.IsTable() &&
           cls->m_Attributes.Table()->Get(SCObject(SCString::Create(ss, "serialize")), mark) &&
           mark.m_Type == SCTYPE_BOOL && mark.Bool();
}

bool ScriptValueReader::FindClass(SCObject& outClass, const SCRawObject& name) {
    outClass.Null();
    // Class names are strings; the cache is keyed by their text.
    if (name.m_Type != SCTYPE_STRING) return false;
    const String key(name.String()->Text());
    for (uint32_t i = 0; i < m_ClassCache.Size(); ++i) {
        if (m_ClassCache[i].name == key) {
            outClass = m_ClassCache[i].cls;
            return true;
        }
    }
    SCObject root(m_pVM->m_RootTable), found;
    if (!root.IsTable() || !root.Table()->Get(name, found) || !IsReadableClass(found)) return false;
    // Cached before the move below empties found. Later instances of this class skip the root
    // lookup and the readability check, even if a script changes the root table during the read.
    m_ClassCache.PushBack(CachedClass{key, found});
    outClass = std::move(found);
    return true;
}

bool ReadScriptValueFromBuffer(HSCRIPTVM v, const void* buffer, uint32_t length, SCObject& out) {
    ScriptValueReader reader(v, buffer, length);
    // Must come before ReadValue: read as a version 1 mask, the magic 0xBAADF00D would give type
    // id 0. Bytes left after the one value are ignored.
    reader.ReadHeader();
    const bool ok = reader.ReadValue(out);
    reader.ClearCache();
    return ok;
}
