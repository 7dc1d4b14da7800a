// ScriptObject: the engine's counted handle on one script value, and its member reads and writes.
#pragma once

// Engine code never touches script values through raw stack positions: it holds them in ScriptObject handles
// and reaches members through the operations below. Every operation works on the one script VM (g_pScriptVM)
// and leaves its stack top as it found it, on success and on failure.
//
// A handle keeps the VM's value layout {type word, payload}. When the type word has the counted flag it holds
// one reference: copies add one, assignment releases the old value after taking the new, destruction releases.
// While no VM is open (before start-up, after the host is destroyed) handles count nothing, so a handle that
// outlives the VM is dropped without touching freed memory.
//
// Keys are a handle (the interned names of ScriptNames.h are the cheap ones), an integer or a C text, which
// becomes a script string for the access. Reads with a default return it when the member is missing; the VM's
// last error then says why ("the index doesn't exist"). Writes are raw sets: no delegation, no metamethods;
// a refused write leaves the object unchanged with the VM's last error set.
//
// Thread rule: one thread at a time uses the VM (debug builds assert it); handles may sit in engine objects of
// any thread only while their counting runs on the VM's thread.

#include <cstdint>

#include "core/Vec.h"
#include "script/vm/SCObject.h"

// The one script VM of the run; null while the script system is down.
extern HSCRIPTVM g_pScriptVM;

struct ScriptIteration;

class ScriptObject : public SCRawObject {
public:
    ScriptObject() {
        m_Type = SCTYPE_NULL;
        m_Payload = 0;
    }
    ScriptObject(const ScriptObject& o) { CopyIn(o); }
    ScriptObject(const SCRawObject& o) { CopyIn(o); }
    ScriptObject(ScriptObject&& o) noexcept {
        m_Type = o.m_Type;
        m_Payload = o.m_Payload;
        o.m_Type = SCTYPE_NULL;
        o.m_Payload = 0;
    }
    ~ScriptObject() { ReleaseWords(m_Type, m_Payload); }

    ScriptObject& operator=(const ScriptObject& o) { return Assign(o); }
    ScriptObject& operator=(const SCRawObject& o) { return Assign(o); }
    ScriptObject& operator=(ScriptObject&& o) noexcept;
    // Numbers hold no reference: integer 0x50001, float 0x50002, bool 0x10003 (0 or 1).
    ScriptObject& operator=(int32_t n);
    ScriptObject& operator=(float f);
    ScriptObject& operator=(bool b);
    // A pointer would silently become a bool: store objects through a handle or the VM's value record.
    template <typename T>
    ScriptObject& operator=(T*) = delete;

    // Releases the value and stores null.
    void SetNull();
    bool IsNull() const { return m_Type == SCTYPE_NULL; }

    // Makes `into` a script string of the text (interned by the VM).
    static void FromString(const char* text, ScriptObject& into);

    // --- Reads. Each returns a fresh handle or a plain value. ---
    // object[key] by the VM's delegating get; null when missing.
    ScriptObject GetValue(const SCRawObject& key) const;
    ScriptObject GetValueAt(int32_t index) const;
    ScriptObject GetValueByName(const char* name) const;
    // Replaces this handle by its member (null when missing).
    void GetSlot(const SCRawObject& key);
    // Integer reading: a float truncated toward zero; 0 when missing or not a number.
    int32_t GetInt(const SCRawObject& key) const;
    int32_t GetNumberAsInt(int32_t index) const;
    // Float reading: an integer converted; 0 when missing or not a number.
    float GetFloat(const SCRawObject& key) const;
    float GetFloatAt(int32_t index) const;
    float GetFloatByName(const char* name) const;
    // True when the member's payload is non-zero (true, a non-zero number, any object).
    bool GetBool(const SCRawObject& key) const;
    // True only for a bool true.
    bool GetBoolAt(int32_t index) const;
    bool GetBoolByName(const char* name) const;
    // The characters of a string member, else null.
    const char* GetString(const SCRawObject& key) const;
    // The same, but another type raises "wrong argument type, expected 'string' got '...'" on the VM.
    const char* GetSlotChecked(const char* name) const;
    // The pointer of a user-pointer member; another type raises the type error ("userdata") and gives null.
    void* GetUserPointer(int32_t index) const;
    // The payload of a userdata member found by raw get (delegating get when `delegating`); another type raises
    // the type error and gives null.
    void* GetUserDataByName(const char* name, bool delegating = false) const;
    // Members "X", "Y", "Z" (and "W"); missing members read 0. The quaternion comes back scalar first.
    Vec3 GetVec3() const;
    Vec4 GetQuat() const;
    // The attribute table of a class; null when it has none or this is no class.
    ScriptObject GetAttributes() const;
    // The VM's `in` test.
    bool Exists(const char* name) const;
    bool Exists(const SCRawObject& key) const;
    // String length, array size or table entry count; 0 for every other type.
    int32_t Len() const;
    // The user pointer of an instance, else null (the VM's error for a non-instance is cleared at once).
    void* GetInstanceUP() const;
    // A shallow clone; null when the value cannot be cloned.
    ScriptObject Clone() const;

    // --- Writes (raw sets on this object). ---
    void SetValue(const SCRawObject& key, const SCRawObject& value);
    void SetValueAt(int32_t index, const SCRawObject& value);
    void SetValueAt(int32_t index, int32_t value);
    void SetValueAt(int32_t index, float value);
    void SetFloat(const SCRawObject& key, float value);
    void SetObjectByName(const char* name, const SCRawObject& value);
    void SetString(const char* name, const char* text);
    void SetFloatByName(const char* name, float value);
    void SetInt(const char* name, int32_t value);
    void SetBool(const char* name, bool value);
    void SetUserPointer(int32_t index, void* pointer);
    // Nulls the class-index member "__ci".
    void ClearClassIndex();
    void SetVec3(const Vec3& v);
    // Takes the quaternion scalar first, as GetQuat gives it.
    void SetQuat(const Vec4& q);
    // Stores a new zeroed userdata of `size` bytes under the name; its payload for the caller to fill, or null
    // when the store was refused.
    void* NewUserData(const char* name, int32_t size);
    // The VM's new-slot operation (creates the slot, also on classes).
    void NewSlot(const SCRawObject& key, const SCRawObject& value);
    // Resizes an array; new elements are null.
    void ArrayResize(int32_t size);

    // Calls this.name(argument) and returns the result (null when the call fails).
    ScriptObject CallMethodWithResult(const char* name, const SCRawObject& argument) const;

    // --- Iteration. While it runs, the object and the VM's cursor occupy the top two stack slots, so nothing
    // else may be left pushed in between. ---
    static void BeginIteration(const SCRawObject& object, ScriptIteration& state);
    // Steps to the next key and value; false at the end (nothing changed).
    static bool Next(ScriptIteration& state);
    static void EndIteration(ScriptIteration& state);

private:
    void CopyIn(const SCRawObject& o) {
        m_Type = o.m_Type;
        m_Payload = o.m_Payload;
        if ((m_Type & SCTF_REFCOUNTED) && g_pScriptVM) RefCounted()->IncRef();
    }
    static void ReleaseWords(uint32_t type, uintptr_t payload) {
        if ((type & SCTF_REFCOUNTED) && g_pScriptVM) reinterpret_cast<SCRefCounted*>(payload)->DecRef();
    }
    ScriptObject& Assign(const SCRawObject& o) {
        const uint32_t oldType = m_Type;
        const uintptr_t oldPayload = m_Payload;
        CopyIn(o);
        ReleaseWords(oldType, oldPayload);
        return *this;
    }
    ScriptObject& Store(uint32_t type, uintptr_t payload);
};

// The state of one iteration: the current key and value and the iterated object.
struct ScriptIteration {
    ScriptObject key;
    ScriptObject value;
    ScriptObject object;
};

// Makers of new script values.
namespace ScriptVM {
ScriptObject CreateTable();
// An array of `size` nulls.
ScriptObject CreateArray(int32_t size);
ScriptObject CreateString(const char* text);
// A new instance of the class without running its constructor; null when `cls` is no class.
ScriptObject CreateInstance(const SCRawObject& cls);
}  // namespace ScriptVM

// The characters of a string value, null for other types.
const char* sc_objtostring(const SCRawObject& o);
// An integer, a float truncated toward zero, 0 for other types.
int32_t sc_objtointeger(const SCRawObject& o);
// The type tag of a class, a userdata or an instance's class; false (tag untouched) for other values.
bool sc_getobjtypetag(const SCRawObject& o, void** tag);

// The integer member "OrderId" of a script object (the GetInt rule).
int32_t GetScriptOrderId(const ScriptObject& object);

// An instance of the root table's script class "Vector" (no constructor run) with "X", "Y", "Z" set; `out`
// is null when there is no such class.
void CreateScriptVector(ScriptObject& out, const Vec3& v);
