// CFileSystem: the sectioned key = value reader and the XML loader.
#include "core/FileDataSimpleXMLNode.h"
#include "core/FileSystem.h"
#include "core/KeyValueFile.h"

namespace {

// Ordinary files then never grow the section array while it is filled.
constexpr uint32_t kReservedSections = 1024;

}  // namespace

bool CFileSystem::LoadSimpleINI(TDynArray<CSimpleINISection>& sections, String name) {
    const String text = LoadTextFile(name);
    if (text.IsEmpty()) {
        return false;
    }
    if (sections.Capacity() < kReservedSections) {
        sections.Reserve(kReservedSections);
    }
    TDynArray<String> lines;
    SplitTrimmedLines(text, lines);

    // An index, not a pointer: adding a section may move the array.
    int64_t current = -1;
    String key;
    String value;
    for (const String& line : lines) {
        const char* chars = line.c_str();
        const int32_t length = line.Length();
        if (length >= 2 && chars[0] == '[' && chars[length - 1] == ']') {
            CSimpleINISection* section = sections.Add(CSimpleINISection{line.SubString(length - 2, 1), {}, {}});
            current = section ? int64_t(sections.Count()) - 1 : -1;
            continue;
        }
        if (current >= 0 && SplitKeyValueLine(line, key, value)) {
            CSimpleINISection& section = sections[uint32_t(current)];
            const auto inserted = section.values.FindOrInsert(key);
            if (inserted.element) {
                if (!inserted.found) {
                    section.keyOrder.Add(key);
                }
                inserted.element->value = value;
            }
        }
    }
    return true;
}

Ptr<CFileDataSimpleXMLNode, PtrGuardianMultiThreadsUnsafe> CFileSystem::LoadSimpleXML(String name) {
    const String text = LoadTextFile(name);
    if (text.IsEmpty()) {
        return {};
    }
    return CFileDataSimpleXMLNode::Parse(text);
}
