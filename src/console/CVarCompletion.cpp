// Completion of variable and binding names, and the column layout of the names offered.
#include "console/CVarCompletion.h"

#include <cstring>

#include "core/StringSort.h"

namespace {

// Gathers the variable names that match a typed text into one static list, sorts them and finds
// their common beginning. The two formatters share one width rule and turn such names into padded
// columns, one into a growing array and one into a caller's buffer.
constexpr int kListSize = 1024;
constexpr int kMaxMatches = 1000;
constexpr int kColumnWidth = 20;

String* CompletionList() {
    static String list[kListSize];
    return list;
}

// The division rounds down before one is added: 19 characters give 20, and 20 give 40.
int ColumnWidth(int length) { return kColumnWidth * (length / kColumnWidth + 1); }

}  // namespace

String* CVar::CompleteName(int& count, String& prefix, String typed) {
    String* list = CompletionList();
    count = 0;
    const size_t typedLength = size_t(typed.Length());
    // The cap applies in registry order, before sorting, so beyond 1000 matches the list need not
    // hold the alphabetically first ones.
    for (TTreeIterator<Registry> it(GetRegistry()); !it.IsEnd() && count < kMaxMatches; it.Advance()) {
        const CVar* v = it->value;
        if (!v->IsReadOnly() && std::strncmp(v->name.c_str(), typed.c_str(), typedLength) == 0) {
            list[count++] = v->name;
        }
    }
    if (count == 0) {
        return list;
    }
    SortStrings(list, list + count);

    const char* first = list[0].c_str();
    int common = 0;
    for (; first[common]; ++common) {
        bool shared = true;
        for (int i = 1; i < count && shared; ++i) {
            // The length test keeps the index inside shorter names. "cl_fov" and "cl_fps" stop at
            // common = 4, giving "cl_f".
            shared = list[i].Length() > common && list[i].c_str()[common] == first[common];
        }
        if (!shared) {
            break;
        }
    }
    prefix = CStringBuffer::Concat(g_emptyString, first, common);
    return list;
}

void CVar::FormatNameColumns(const String* names, int count, TDynArray<char, TaggedAllocator<MEMTAG_DYNARRAY>>& out) {
    for (int i = 0; i < count; ++i) {
        const int length = names[i].Length();
        const uint32_t width = uint32_t(ColumnWidth(length));
        const uint32_t needed = out.Count() + width;
        // Reserving double avoids growing the array for each name.
        if (needed > out.Capacity() && !out.Reserve(2 * needed)) {
            return;
        }
        const uint32_t at = out.Count();
        out.Resize(needed);
        std::memcpy(out.Data() + at, names[i].c_str(), size_t(length));
        std::memset(out.Data() + at + length, ' ', width - uint32_t(length));
    }
    out.Add('\0');
}

// The buffer needs every column width plus one: names of 5 and 25 characters take 20 + 40 + 1 =
// 61.
void CVar::FormatNameColumnsFixed(const String* names, int count, char* out) {
    for (int i = 0; i < count; ++i) {
        const int length = names[i].Length();
        const int width = ColumnWidth(length);
        std::memcpy(out, names[i].c_str(), size_t(length));
        std::memset(out + length, ' ', size_t(width - length));
        out += width;
    }
    *out = '\0';
}

String* CompleteBindingName(int& count, String typed) {
    (void)typed;
    count = 0;
    return CompletionList();
}
