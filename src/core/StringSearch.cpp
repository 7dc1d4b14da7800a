// Searching, cutting, replacing and splitting Strings, and reading values from their text.
#include <cstring>

#include "core/CrtNumbers.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/StringConstants.h"
#include "core/StringScratch.h"

namespace {

bool MatchesAt(const char* text, int32_t at, const char* chars, int32_t count) {
    return memcmp(text + at, chars, size_t(count)) == 0;
}

}  // namespace

int32_t String::Find(int32_t start, const char* chars, int32_t count) const {
    const int32_t length = Length();
    if (start < 0) {
        start = 0;
    }
    // An empty text ends here even for an empty search, which otherwise matches at start.
    if (start >= length) {
        return -1;
    }
    if (!chars || count <= 0) {
        return start;
    }
    const char* text = c_str();
    if (count == 1) {
        const void* hit = memchr(text + start, chars[0], size_t(length - start));
        return hit ? int32_t(static_cast<const char*>(hit) - text) : -1;
    }
    // When count exceeds the length, the bound is negative and the loop doesn't run. The
    // first-character test saves the memcmp call wherever it fails.
    for (int32_t at = start; at <= length - count; ++at) {
        if (text[at] == chars[0] && MatchesAt(text, at, chars, count)) {
            return at;
        }
    }
    return -1;
}

int32_t String::FindLast(int32_t start, const char* chars, int32_t count) const {
    if (!chars || count < 0) {
        count = 0;
    }
    // The last index at which count characters still fit: 5 characters and a count of 2 give 3. An
    // empty search gives the length itself, so a start of -1 finds it at the end.
    const int32_t lastPossible = Length() - count;
    if (lastPossible < 0 || start < -1) {
        return -1;
    }
    if (start == -1 || start > lastPossible) {
        start = lastPossible;
    }
    const char* text = c_str();
    for (int32_t at = start; at >= 0; --at) {
        if (MatchesAt(text, at, chars, count)) {
            return at;
        }
    }
    return -1;
}

int32_t String::FindLastChar(int32_t start, char c) const { return FindLast(start, &c, 1); }

String String::SubString(int32_t count, int32_t start) const {
    // A count of -1 asks for everything from start on. The sum is taken in 64 bits because two
    // large int32_t values could overflow.
    if (count < -1 || (count != -1 && int64_t(count) + start < 0)) {
        return g_emptyString;
    }
    // Clamping start doesn't shorten count: SubString(3, -1) of "abcdef" gives "abc".
    if (start < 0) {
        start = 0;
    }
    const int32_t length = Length();
    if (start >= length) {
        return g_emptyString;
    }
    if (count == -1 || count > length - start) {
        count = length - start;
    }
    if (start == 0 && count == length) {
        return *this;
    }
    return MakeString(c_str() + start, count);
}

String String::Trim() const {
    // Read as unsigned so that bytes from 128 up aren't cut as blanks; as signed values they would
    // be negative and so below 33.
    const auto* text = reinterpret_cast<const unsigned char*>(c_str());
    int32_t first = 0;
    int32_t end = Length();
    while (first < end && text[first] < 33) {
        ++first;
    }
    while (end > first && text[end - 1] < 33) {
        --end;
    }
    // A text of blanks only leaves first equal to the length, which SubString answers with the
    // empty String.
    return SubString(end - first, first);
}

String String::GetReplaced(const String& search, const String& replacement) const {
    const int32_t searchLength = search.Length();
    if (searchLength == 0) {
        return *this;
    }
    int32_t hits = 0;
    // The first pass only counts, so the result can be allocated once at its exact size. Resuming
    // past each hit keeps hits from overlapping: "aaa" holds "aa" once.
    for (int32_t at = Find(0, search.c_str(), searchLength); at >= 0;
         at = Find(at + searchLength, search.c_str(), searchLength)) {
        ++hits;
    }
    if (hits == 0) {
        return *this;
    }
    // Replacing "-" by "::" in "a-b-c" gives 5 + 2 * (2 - 1) = 7. INT32_MAX itself is refused too,
    // because Intern adds one for the terminator in int32_t.
    const int64_t total = int64_t(Length()) + int64_t(hits) * (replacement.Length() - searchLength);
    if (total >= INT32_MAX) {
        return g_emptyString;
    }
    CStringScratch scratch{int32_t(total)};
    char* out = scratch.Chars();
    if (!out) {
        return g_emptyString;
    }
    int32_t from = 0;
    // This must stay the same walk as the counting pass: only then do the copied pieces add up to
    // exactly total and fit the buffer.
    for (int32_t at = Find(0, search.c_str(), searchLength); at >= 0;
         at = Find(at + searchLength, search.c_str(), searchLength)) {
        memcpy(out, c_str() + from, size_t(at - from));
        out += at - from;
        memcpy(out, replacement.c_str(), size_t(replacement.Length()));
        out += replacement.Length();
        from = at + searchLength;
    }
    memcpy(out, c_str() + from, size_t(Length() - from));
    return scratch.Intern();
}

bool String::SplitAtFirst(String& before, String& after, const String& separator) const {
    // Without a hit both outs keep their values. Splitting "a=b=c" at "=" gives "a" and "b=c".
    const int32_t at = Find(0, separator.c_str(), separator.Length());
    if (at < 0) {
        return false;
    }
    // Through locals: an out may be this String itself.
    String head = SubString(at, 0);
    String tail = SubString(-1, at + separator.Length());
    before = head;
    after = tail;
    return true;
}

namespace StringSearchLocal {

// The one splitting loop: hands every piece between the occurrences of the separator to `take`, left to
// right and not overlapping, empty pieces included, and returns their number. An empty separator would be
// found at every start without moving on, so it gives the whole text as one piece.
template <class TakePiece>
int32_t ForEachPiece(const String& text, const String& separator, TakePiece&& take) {
    const int32_t separatorLength = separator.Length();
    if (separatorLength == 0) {
        take(text);
        return 1;
    }
    int32_t start = 0;
    int32_t pieces = 1;
    for (int32_t at = text.Find(start, separator.c_str(), separatorLength); at >= 0;
         at = text.Find(start, separator.c_str(), separatorLength)) {
        // Two separators in a row make at equal to start, so the count is 0 and the piece is
        // empty: "a,,b" gives three pieces.
        take(text.SubString(at - start, start));
        start = at + separatorLength;
        ++pieces;
    }
    // Runs even when the text ends in a separator; start then equals the length and the last piece
    // is empty. There is thus one more piece than separators found.
    take(text.SubString(-1, start));
    return pieces;
}

}  // namespace StringSearchLocal

int32_t String::Split(const String& text, TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& out,
                      const String& separator) {
    return StringSearchLocal::ForEachPiece(text, separator, [&out](const String& piece) { out.Add(piece); });
}

int32_t String::Tokenize(const String& text, AVLtree<String, String, TaggedAllocator<MEMTAG_SET>>& set,
                         const String& separator) {
    // The result is the number of pieces, not of distinct keys: "a,b,a" gives 3.
    return StringSearchLocal::ForEachPiece(text, separator, [&set](const String& piece) { set.FindOrInsert(piece); });
}

int32_t String::ToVec2(Vec2& out) const {
    float* const fields[] = {&out.x, &out.y};
    return CrtScanFloats(c_str(), "(%f,%f)", fields);
}

uint32_t String::ToHex() const {
    const char* p = c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    uint32_t value = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (*p >= 'a' && *p <= 'f') {
            digit = *p - 'a' + 10;
        } else if (*p >= 'A' && *p <= 'F') {
            digit = *p - 'A' + 10;
        } else {
            break;
        }
        // Unsigned arithmetic keeps the low 32 bits: "1F" gives 1 * 16 + 15 = 31, while
        // "123456789" loses its first digit and gives 0x23456789.
        value = value * 16 + uint32_t(digit);
    }
    return negative ? 0u - value : value;
}

bool String::ToBool() const {
    // The lower-cased text's identity with the constants is plain text equality, without interning it.
    const char* text = c_str();
    const auto is = [text](const String& word) {
        const char* w = word.c_str();
        int32_t i = 0;
        for (; w[i]; ++i) {
            const char c = text[i];
            // Only the text is lower-cased, so the words must be lower case already. A text
            // shorter than the word fails here on its terminator, before i can run past it.
            if ((c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c) != w[i]) {
                return false;
            }
        }
        return text[i] == '\0';
    };
    if (is(g_str_t) || is(g_strTrue)) {
        return true;
    }
    if (is(g_str_f) || is(g_strFalse)) {
        return false;
    }
    return CrtAtoi(text) != 0;
}
