// String: the engine's interned, immutable text, and the records it is built from.
#pragma once

#include <cstdint>

#include "core/AVLtree.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"

// Every String body lives once in the intern table: two Strings are equal exactly when they hold the
// same container, and maps keyed by String order by container address. A body leaves the table when
// its last String goes. Any thread may make, copy and release Strings; the table and every count
// change are guarded by the global reference lock. All string memory carries tag 12.

// A text and its size: `length` counts the terminating zero (1 for the empty text). The intern table's
// key; a plain record that owns nothing.
struct CStringBuffer {
    char* chars = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
};

// The interned body of a String; its text never changes.
class CStringContainer : public CRefCountedObject {
public:
    ~CStringContainer() override;
    const char* GetText() const override { return chars; }
    const char* GetClassName() const override { return "CStringContainer"; }

    static void* operator new(size_t size) noexcept;

    char* chars = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
};

class String : public Ptr<CStringContainer, PtrGuardianMultiThreadsSafe> {
public:
    using CStringContainer = ::CStringContainer;

    // The empty String (shares the one empty container).
    String();
    // A null text gives the empty String. A text that is already interned is shared.
    String(const char* text);
    explicit String(const CStringBuffer& text);
    String(const String& other) = default;
    String(String&& other) noexcept = default;
    String& operator=(const String& other) = default;
    String& operator=(String&& other) noexcept = default;
    // After the string module's exit step the containers are gone: releasing is then a no-op.
    ~String();

    // The container of a text, made when absent; its count is not changed. Prefer the constructors,
    // which take their reference in the same lock hold.
    static CStringContainer* Intern(const CStringBuffer& text);

    const char* c_str() const { return Get() ? Get()->chars : ""; }
    int32_t Length() const { return Get() ? Get()->length - 1 : 0; }
    bool IsEmpty() const { return Length() == 0; }

    bool operator==(const String& other) const { return Get() == other.Get(); }
    bool operator!=(const String& other) const { return Get() != other.Get(); }
};

// The shared empty String, and the flag set by the string module's exit step.
extern String g_emptyString;
extern bool g_stringShutdown;

// Destroys every interned container and empties the table (the string module's exit step).
void ShutDownStrings();

// String keys order by container address.
template <>
struct TKeyOrder<String, void> {
    static int Compare(const String& key, const String& nodeKey) {
        const auto a = reinterpret_cast<uintptr_t>(key.Get());
        const auto b = reinterpret_cast<uintptr_t>(nodeKey.Get());
        return a < b ? -1 : a > b ? 1 : 0;
    }
};
