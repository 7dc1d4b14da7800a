// String: the engine's interned, immutable text, and the records it is built from.
#pragma once

#include <cstdint>

#include "core/AVLtree.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/Vec.h"

class String;
template <typename T, typename Allocator>
class TDynArray;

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

    // Texts built from values and other texts; each result is interned (see StringBuild.cpp).
    static String FromInt(int32_t value);
    static String FromUInt(uint32_t value);
    static String FromChar(char c);
    // "%g" for decimals -1, else fixed notation with that many decimals (at most 200); strip drops the
    // fraction's trailing zeros, and then a trailing point.
    static String FromFloat(float value, int32_t decimals, bool strip);
    // The String's text followed by count more characters.
    static String Concat(const String& text, const char* chars, int32_t count);
    static String AppendChar(const String& text, char c);
    // Case copies of a text: only A-Z and a-z change. Capitalized: the first character upper case, the
    // rest lower case.
    static String MakeLower(const char* text);
    static String MakeUpper(const char* text);
    static String MakeCapitalized(const char* text);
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
    // Another reference to an interned container (one a record kept); null gives the empty String.
    explicit String(CStringContainer* container);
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

    // --- Operations. A String never changes: each returns a new interned String, and an empty result is
    // the shared empty String. Positions are 0-based; searches give -1 when nothing is found. ---

    // printf-style text as the Windows run-time formats it (CrtFormat.h); a text longer than 65535
    // characters is cut to its first 65535.
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A copy of the constant "true" or "false".
    static String FromBool(bool value);
    // Groups of three digits separated by '.': 1002003 gives "1.002.003".
    static String FormatGrouped(uint32_t n);
    // The elements with the separator between them; none gives the empty String, one gives itself.
    static String Join(const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& parts, const String& separator);

    // Reads "(%g,%g)" into out; components the text does not supply keep their values. Returns the
    // number of components read.
    int32_t ToVec2(Vec2& out) const;
    // The "%x" reading of the text; 0 when it does not start with a hexadecimal number.
    uint32_t ToHex() const;
    // "t" and "true" are true, "f" and "false" false, without regard to case; any other text is
    // atoi(text) != 0.
    bool ToBool() const;

    // The first position at or after start (below 0: 0) where the count characters occur; -1 when start
    // is at or beyond the length. An empty search is found at the start.
    int32_t Find(int32_t start, const char* chars, int32_t count) const;
    // The last position at or before start; -1, or a start past the last possible position, searches
    // from the last possible position.
    int32_t FindLast(int32_t start, const char* chars, int32_t count) const;
    int32_t FindLastChar(int32_t start, char c) const;

    // count characters from start, -1 (or a count past the end) for the rest; out-of-range requests
    // give the empty String rather than failing.
    String SubString(int32_t count, int32_t start) const;
    // Without leading and trailing bytes below 33; bytes from 128 up stay.
    String Trim() const;
    // Every occurrence of search, left to right and not overlapping, replaced; an empty search changes
    // nothing.
    String GetReplaced(const String& search, const String& replacement) const;
    // The texts before and after the first occurrence of the separator; false (outs untouched) when
    // there is none.
    bool SplitAtFirst(String& before, String& after, const String& separator) const;
    // Appends the pieces between the occurrences of the separator (empty pieces too) to out, after what
    // it already holds, and returns their number. An empty separator gives the whole text as one piece.
    static int32_t Split(const String& text, TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& out,
                         const String& separator);
    // The pieces Split would give, inserted into a TSet<String> (Map.h); returns their number, so equal
    // pieces are counted but stored once.
    static int32_t Tokenize(const String& text, AVLtree<String, String, TaggedAllocator<MEMTAG_SET>>& set,
                            const String& separator);

    // Paths: a backslash counts as '/'.
    // The text before the last separator; empty when there is none. Separators come out as '/'.
    String GetDirectory() const;
    // The text after the last separator; the whole path when there is none.
    String GetFileName() const;
    // The file name up to its last '.' (all of it when it has none).
    String GetFileNameWithoutExtension() const;
    // The text after the last '/' (else after the last backslash, else all of it), up to its last '.'.
    String GetBaseName() const;

    // Path helpers of the file layer.
    // The path unchanged when it ends in '\\' or '/'; otherwise with '/' appended when it holds a '/'
    // anywhere, else with '\\' appended (an empty path gives a single backslash).
    static String AddTrailingSeparator(String path);
    // The text up to and including the last '/' (else the last '\\'); empty when there is neither.
    static String GetDirectoryWithSeparator(String path);
    // The text after the last '.', without the dot; empty when there is no dot, or when a separator
    // follows the last dot ("a.b/c" has no extension).
    static String GetExtension(String path);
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
