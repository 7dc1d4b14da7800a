// libFuzzer entry for save archives: any bytes must be read (or refused) without a fault by the save list's row
// reading, and by the load's steps: the meta element, the creature states of "data" and the script values of a
// "bin" entry that starts with the "BIN" marker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/AnimTreeState.h"
#include "core/FileDataSimpleXMLNode.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveSystem.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueReader.h"

namespace SaveArchiveFuzzLocal {

class CEntryReader : public IArchiveReader {
public:
    explicit CEntryReader(const std::vector<uint8_t>& bytes) : data(bytes) {}
    bool Read(void* buffer, uint32_t count) override {
        if (data.size() - pos < count) return false;
        std::copy(data.begin() + long(pos), data.begin() + long(pos + count), static_cast<uint8_t*>(buffer));
        pos += count;
        return true;
    }

private:
    const std::vector<uint8_t>& data;
    size_t pos = 0;
};

}  // namespace SaveArchiveFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace SaveArchiveFuzzLocal;
    static HSCRIPTVM vm = sc_open(64);

    CSaveSystem::CSave row;
    std::vector<uint8_t> screenshot;
    CSaveSystem::ReadListRow(data, size, String("save_fuzz"), row, screenshot);

    CSaveArchiveReader reader;
    if (!reader.Open(data, size)) return 0;
    std::vector<uint8_t> entry;
    if (reader.ReadEntry("meta", entry, CSaveSystem::kLoadMetaBytes - 1)) {
        entry.push_back(0);
        CFileDataSimpleXMLNode::Parse(String(reinterpret_cast<const char*>(entry.data())));
    }
    if (reader.ReadEntry("data", entry)) {
        CCreatureAnimStateStore store;
        CEntryReader in(entry);
        CSaveSystem::ReadAnimationStates(store, in);
    }
    if (reader.ReadEntry("bin", entry)) {
        const uint8_t* rest = nullptr;
        if (entry.size() >= 3 && CSaveSystem::HasBinaryMarker(3, entry.data(), rest)) {
            SCObject value;
            ReadScriptValueFromBuffer(vm, rest, uint32_t(entry.size() - 3), value);
        }
    }
    return 0;
}
