// Reading and writing flat "key = value" files.
#include "core/KeyValueFile.h"

#include <cstring>

#include "core/DynArray.h"
#include "core/FileAtomic.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/HeapSort.h"
#include "core/StringConstants.h"

namespace {

using Entry = const TConstKeyPair<String, String>*;

// Recursion enters only left subtrees while the loop follows the right links, which yields key
// order. The collected pointers lead into the map's own nodes, so the map must not change while
// they are in use.
void CollectEntries(const TMap<String, String>::AVLitem* node, TDynArray<Entry>& entries) {
    for (; node; node = node->right) {
        CollectEntries(node->left, entries);
        entries.Add(&node->element);
    }
}

}  // namespace

bool SplitKeyValueLine(const String& line, String& key, String& value) {
    if (line.IsEmpty() || line.c_str()[0] == '#') {
        return false;
    }
    String before;
    String after;
    if (!line.SplitAtFirst(before, after, g_strEquals)) {
        return false;
    }
    // Both outputs are assigned only once the line is accepted, so a rejected line leaves them as
    // they were. The line "a = b = c" gives the key "a" and the value "b = c".
    key = before.Trim();
    value = after.Trim();
    return true;
}

void SplitTrimmedLines(const String& text, TDynArray<String>& lines) {
    // Trimming starts at the count from before the split, so the loop leaves entries the caller
    // already had alone.
    const uint32_t first = lines.Count();
    String::Split(text, lines, g_strNewline);
    for (uint32_t i = first; i < lines.Count(); ++i) {
        lines[i] = lines[i].Trim();
    }
}

bool LoadKeyValueFile(TMap<String, String>& values, String name) {
    if (!g_fileSystem) {
        return false;
    }
    const String text = g_fileSystem->LoadTextFile(name);
    if (text.IsEmpty()) {
        return false;
    }
    TDynArray<String> lines;
    SplitTrimmedLines(text, lines);
    String key;
    String value;
    for (const String& line : lines) {
        if (SplitKeyValueLine(line, key, value)) {
            // When a key is repeated, its last line wins.
            values.Set(key, value);
        }
    }
    return true;
}

bool WriteKeyValueFile(const TMap<String, String>& values, String name) {
    if (!g_fileSystem) {
        return false;
    }
    // Written in memory and put in place whole, so a crash never leaves half a file.
    IFile* file = new CFileAtomic();
    // Once made, the writer is responsible for the file, so the later early returns do not delete
    // it; only the branch below must, because no container took it over.
    Ptr<CFileWriterContainer> writer(file ? new CFileWriterContainer(file) : nullptr);
    if (!writer) {
        delete file;
        return false;
    }
    if (!file->OpenWrite(name, false)) {
        return false;
    }
    // The map is ordered by the keys' addresses; sorting by text keeps the file the same from run to run.
    TDynArray<Entry> entries;
    // Room for every entry is secured here because CollectEntries does not check whether Add
    // succeeded.
    if (!entries.Reserve(values.Count())) {
        return false;
    }
    CollectEntries(values.root, entries);
    HeapSortAscending(entries.begin(), entries.end(),
                      [](Entry a, Entry b) { return strcmp(a->key.c_str(), b->key.c_str()); });
    bool complete = true;
    for (Entry entry : entries) {
        // The call stands left of && so that the remaining entries are still written after one
        // fails, while complete keeps the failure.
        complete = FilePrintf(writer, "%s = %s\n", entry->key.c_str(), entry->value.c_str()) && complete;
    }
    return file->Close() && complete;
}
