// Building Strings: formatting, numbers, joins, appends and case copies.
#include <cstdarg>
#include <cstring>

#include "core/CrtFormat.h"
#include "core/DynArray.h"
#include "core/String.h"
#include "core/StringConstants.h"
#include "core/StringScratch.h"

namespace {

// Builds each text in a temporary buffer and interns the result, so callers receive a shared
// String and the buffer can go. Formatted text and numbers use a fixed stack array measured up to
// its zero, while joins, appends and case copies work out their length first and fill a scratch of
// that size. When a scratch cannot be had or a joined length is too large, the result is the empty
// String, which a caller cannot tell from a text that is really empty.
constexpr int32_t kFormatBufferSize = 65536;
constexpr int32_t kNumberBufferSize = 256;
// The longest result is a sign, 39 whole digits, the point and 200 decimals: 241 characters, which
// with the zero fit kNumberBufferSize.
constexpr int32_t kMaxFloatDecimals = 200;

String FromText(const char* text) { return MakeString(text, int32_t(strlen(text))); }

// Plain range tests keep the result independent of the locale and leave bytes from 128 up alone.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

// The change receives the position as well as the character, so one loop serves the capitalizing
// copy too. Null text is treated as empty.
template <typename Change>
String CaseCopy(const char* text, Change change) {
    const int32_t length = text ? int32_t(strlen(text)) : 0;
    if (length == 0) {
        return g_emptyString;
    }
    CStringScratch scratch(length);
    char* out = scratch.Chars();
    if (!out) {
        return g_emptyString;
    }
    for (int32_t i = 0; i < length; ++i) {
        out[i] = change(i, text[i]);
    }
    return scratch.Intern();
}

}  // namespace

String String::Format(const char* format, ...) {
    // The text is cut to the buffer: the run-time's count is -1 then, and the last byte stays a zero.
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    CrtVsnprintf(buffer, kFormatBufferSize - 1, format, args);
    va_end(args);
    // FromText measures with strlen, which needs this zero to stop when the text was cut.
    buffer[kFormatBufferSize - 1] = '\0';
    return FromText(buffer);
}

String String::FromBool(bool value) { return value ? g_strTrue : g_strFalse; }

String String::FormatGrouped(uint32_t n) {
    if (n < 1000) {
        return Format("%i", int(n));
    }
    if (n < 1000000) {
        return Format("%i.%03i", int(n / 1000), int(n % 1000));
    }
    if (n < 1000000000) {
        return Format("%i.%03i.%03i", int(n / 1000000), int(n / 1000 % 1000), int(n % 1000));
    }
    // Only the leading group goes unpadded. Splitting first also keeps each part within int:
    // 4294967295 becomes 4, 294, 967 and 295.
    return Format("%i.%03i.%03i.%03i", int(n / 1000000000), int(n / 1000000 % 1000), int(n / 1000 % 1000),
                  int(n % 1000));
}

String String::Join(const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& parts, const String& separator) {
    const uint32_t count = parts.Count();
    if (count == 0) {
        return g_emptyString;
    }
    if (count == 1) {
        return parts[0];
    }
    // Summed in 64 bits because the int32 lengths together can overflow. Parts "a", "bc" and "d"
    // with ", " need 2 * 2 + 4 = 8 characters.
    int64_t total = int64_t(count - 1) * separator.Length();
    for (uint32_t i = 0; i < count; ++i) {
        total += parts[i].Length();
    }
    // INT32_MAX itself is refused because an interned length also counts the terminating zero.
    if (total >= INT32_MAX) {
        return g_emptyString;
    }
    CStringScratch scratch{int32_t(total)};
    char* out = scratch.Chars();
    if (!out) {
        return g_emptyString;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            memcpy(out, separator.c_str(), size_t(separator.Length()));
            out += separator.Length();
        }
        memcpy(out, parts[i].c_str(), size_t(parts[i].Length()));
        out += parts[i].Length();
    }
    return scratch.Intern();
}

String CStringBuffer::FromInt(int32_t value) {
    // The longest value, -2147483648, takes 11 characters and the zero.
    char text[16];
    CrtSnprintf(text, sizeof text, "%d", value);
    return FromText(text);
}

String CStringBuffer::FromUInt(uint32_t value) {
    char text[16];
    CrtSnprintf(text, sizeof text, "%u", value);
    return FromText(text);
}

// No zero follows c, so its count is passed instead of going through FromText.
String CStringBuffer::FromChar(char c) { return MakeString(&c, 1); }

String CStringBuffer::FromFloat(float value, int32_t decimals, bool strip) {
    char text[kNumberBufferSize];
    // Tested before the clamp: -1 selects "%g" and ignores strip, while any lower value ends up as
    // 0 decimals.
    if (decimals == -1) {
        CrtSnprintf(text, sizeof text, "%g", double(value));
    } else {
        // Fixed notation of the largest float with this many decimals still fits the buffer.
        decimals = decimals < 0 ? 0 : decimals > kMaxFloatDecimals ? kMaxFloatDecimals : decimals;
        CrtSnprintf(text, sizeof text, "%.*f", decimals, double(value));
        text[sizeof text - 1] = '\0';
        // Without a point the zeros belong to the whole number: 100 with 0 decimals would shrink
        // to 1. With one, the loop stops there at the latest, so 2.50 gives 2.5 and 3.00 gives 3.
        if (strip && strchr(text, '.')) {
            size_t length = strlen(text);
            while (length > 0 && text[length - 1] == '0') {
                --length;
            }
            if (length > 0 && text[length - 1] == '.') {
                --length;
            }
            text[length] = '\0';
        }
    }
    text[sizeof text - 1] = '\0';
    return FromText(text);
}

// The characters need no terminating zero, since only count of them are read. Null or a count of 0
// or less returns the same String.
String CStringBuffer::Concat(const String& text, const char* chars, int32_t count) {
    if (!chars || count <= 0) {
        return text;
    }
    const int64_t total = int64_t(text.Length()) + count;
    if (total >= INT32_MAX) {
        return g_emptyString;
    }
    CStringScratch scratch{int32_t(total)};
    char* out = scratch.Chars();
    if (!out) {
        return g_emptyString;
    }
    memcpy(out, text.c_str(), size_t(text.Length()));
    memcpy(out + text.Length(), chars, size_t(count));
    return scratch.Intern();
}

// Each call interns its result, so appending in a loop interns every intermediate text.
String CStringBuffer::AppendChar(const String& text, char c) { return Concat(text, &c, 1); }

String CStringBuffer::MakeLower(const char* text) {
    return CaseCopy(text, [](int32_t, char c) { return Lower(c); });
}

String CStringBuffer::MakeUpper(const char* text) {
    return CaseCopy(text, [](int32_t, char c) { return Upper(c); });
}

String CStringBuffer::MakeCapitalized(const char* text) {
    // Only position 0 of the whole text is raised, not each word: "hELLO wORLD" gives "Hello
    // world".
    return CaseCopy(text, [](int32_t i, char c) { return i == 0 ? Upper(c) : Lower(c); });
}
