// ScriptValueWriter: the script-value stream writer and its memory sink.
#include "script/vm/ScriptValueWriter.h"

#include <cstring>

#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueStream.h"

bool ScriptValueWriter::Write(const SCRawObject& value) { return WriteHeader() && WriteValue(value); }

bool ScriptValueWriter::WriteHeader() { return WriteU32(SCRIPT_VALUE_STREAM_MAGIC); }

bool ScriptValueWriter::WriteValue(const SCRawObject& value) { return Write(value, 0); }

bool ScriptValueWriter::FindScriptClassName(const SCRawObject& cls, SCObject& name) {
    const void* key = reinterpret_cast<const void*>(cls.m_Payload);
    // First entry whose class is not below the key.
    uint32_t lo = 0, hi = m_ClassNames.Size();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (m_ClassNames[mid].cls < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_ClassNames.Size() && m_ClassNames[lo].cls == key) {
        name = m_ClassNames[lo].name;
        return true;
    }
    SCObject root(m_pVM->m_RootTable), pos, slotKey, slotValue, found;
    if (!root.IsTable()) return false;
    ++m_RootWalks;
    int32_t next;
    while ((next = root.Table()->Next(false, pos, slotKey, slotValue)) != -1) {
        if (slotValue.RawEquals(cls)) {
            found = slotKey;
            break;
        }
        pos = next;
    }
    if (!found.IsString()) return false;
    // Keep the cache ordered: move the entries above the position up by one.
    m_ClassNames.PushBack(CachedClassName{key, found});
    for (uint32_t i = m_ClassNames.Size() - 1; i > lo; --i) {
        m_ClassNames[i].cls = m_ClassNames[i - 1].cls;
        m_ClassNames[i].name = m_ClassNames[i - 1].name;
    }
    m_ClassNames[lo].cls = key;
    m_ClassNames[lo].name = found;
    name = found;
    return true;
}

bool ScriptValueWriter::Emit(const void* data, uint32_t size) {
    if (WriteBytes(data, size)) return true;
    m_bAborted = true;
    return false;
}

bool ScriptValueWriter::WriteTypeId(uint32_t id) {
    const uint8_t b[2] = {uint8_t(id), uint8_t(id >> 8)};
    return Emit(b, 2);
}

bool ScriptValueWriter::WriteU32(uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Emit(b, 4);
}

bool ScriptValueWriter::WriteText(uint32_t id, const char* text, int32_t length) {
    // The text ends at its first zero byte, as the reader would cut it anyway.
    const void* zero = memchr(text, 0, size_t(length));
    const uint32_t used = zero ? uint32_t(static_cast<const char*>(zero) - text) : uint32_t(length);
    return WriteTypeId(id) && WriteU32(used) && Emit(text, used);
}

bool ScriptValueWriter::Write(const SCRawObject& valueRef, uint32_t depth) {
    // Scripts run during the write (Serialize) may drop the last other reference to what is being written.
    SCObject value(valueRef);
    switch (value.m_Type) {
        case SCTYPE_NULL:
            return WriteTypeId(SCID_NULL);
        case SCTYPE_INTEGER:
            return WriteTypeId(SCID_INTEGER) && WriteU32(uint32_t(value.Integer()));
        case SCTYPE_FLOAT: {
            uint32_t bits;
            const float f = value.Float();
            memcpy(&bits, &f, 4);
            return WriteTypeId(SCID_FLOAT) && WriteU32(bits);
        }
        case SCTYPE_BOOL: {
            const uint8_t b = value.Bool() ? 1 : 0;
            return WriteTypeId(SCID_BOOL) && Emit(&b, 1);
        }
        case SCTYPE_STRING:
            return WriteText(SCID_STRING, value.String()->Text(), value.String()->Length());
        default:
            break;
    }
    if (value.m_Type == SCTYPE_TABLE || value.m_Type == SCTYPE_ARRAY || value.m_Type == SCTYPE_INSTANCE) {
        if (depth >= SCRIPT_VALUE_STREAM_MAX_DEPTH) {
            m_bAborted = true;
            return false;
        }
        if (value.m_Type == SCTYPE_INSTANCE) return WriteInstance(value, depth + 1);
    }
    if (value.m_Type == SCTYPE_TABLE) {
        // The entries are taken first, so the count written matches the entries that follow even when a
        // Serialize method changes the table on the way.
        SCVector<SCObject> entries;
        SCObject pos, key, val;
        int32_t next;
        while ((next = value.Table()->Next(false, pos, key, val)) != -1) {
            entries.PushBack(key);
            entries.PushBack(val);
            pos = next;
        }
        if (!WriteTypeId(SCID_TABLE) || !WriteU32(entries.Size() / 2)) return false;
        // A value without a stream form still leaves its record; a refused byte or the nesting limit stops.
        for (uint32_t i = 0; i < entries.Size(); ++i) {
            if (!Write(entries[i], depth + 1) && m_bAborted) return false;
        }
        return true;
    }
    if (value.m_Type == SCTYPE_ARRAY) {
        const uint32_t count = value.Array()->Size();
        if (!WriteTypeId(SCID_ARRAY) || !WriteU32(count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            SCObject element;
            value.Array()->Get(int32_t(i), element);
            if (!Write(element, depth + 1) && m_bAborted) return false;
        }
        return true;
    }
    // No stream form: the record holds the value's text (empty when it has none) and the write fails.
    SCObject text;
    m_pVM->ToString(value, text);
    if (!text.IsString())
        WriteText(value.TypeId(), "", 0);
    else
        WriteText(value.TypeId(), text.String()->Text(), text.String()->Length());
    return false;
}

bool ScriptValueWriter::WriteInstance(const SCRawObject& value, uint32_t depth) {
    SCInstance* inst = value.Instance();
    SCObject cls(inst->m_pClass), pos, key, val, name;
    int32_t next;
    if (!FindScriptClassName(cls, name)) {
        // Nothing can stand in for the record: the records after it, and the container's count, would be misread.
        m_bAborted = true;
        return false;
    }
    if (!WriteTypeId(SCID_INSTANCE) || !Write(name, depth)) return false;

    SCSharedState* ss = m_pVM->m_pSharedState;
    SCObject serialize(SCString::Create(ss, "Serialize"));
    if (ScriptValueStreamHas(m_pVM, value, serialize)) {
        SCObject data;
        ScriptValueStreamCall(m_pVM, value, serialize, nullptr, data, true);
        return Write(data, depth) || !m_bAborted;
    }
    if (ScriptValueStreamHas(m_pVM, value, SCObject(SCString::Create(ss, "__ci")))) return true;

    SCVector<SCObject> members;
    pos.Null();
    while ((next = cls.Class()->Next(pos, key, val)) != -1) {
        const uint32_t id = val.TypeId();
        if (id != SCID_CLOSURE && id != SCID_NATIVECLOSURE && id != SCID_FUNCPROTO) members.PushBack(key);
        pos = next;
    }
    for (uint32_t i = 0; i < members.Size(); ++i) {
        SCObject field;
        inst->Get(members[i], field);
        if ((!Write(members[i], depth) || !Write(field, depth)) && m_bAborted) return false;
    }
    return WriteTypeId(SCID_NULL);
}

bool ScriptValueBufferWriter::WriteBytes(const void* data, uint32_t size) {
    const uint32_t at = m_Bytes.Size();
    if (size > UINT32_MAX - at) return false;
    // Doubling keeps a long run of small writes linear.
    if (at + size > m_Bytes.Capacity()) {
        const uint32_t doubled = m_Bytes.Capacity() > UINT32_MAX / 2 ? UINT32_MAX : m_Bytes.Capacity() * 2;
        m_Bytes.Reserve(at + size > doubled ? at + size : doubled);
    }
    m_Bytes.Resize(at + size);
    if (size) memcpy(m_Bytes.Data() + at, data, size);
    return true;
}
