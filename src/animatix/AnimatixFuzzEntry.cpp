// Whole-input checks shared by the Animatix fuzz targets and their corpus test: any bytes must read or fail cleanly.
#include "animatix/AnimatixFuzzEntry.h"

#include <cstdlib>
#include <string>

#include "animatix/AnimatixObject.h"
#include "core/FileSystem.h"

namespace Animatix {

namespace AnimatixFuzzEntryLocal {

// A curve node with both break and bezier set is written as a break and loads with bezier clear, its out handle
// still written: the state the writer can give back has bezier clear on every break.
void ClearBezierOnBreaks(CAnimatixObject& object) {
    for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
        if (CCurve2D* curve = object.curves[c].Get()) {
            for (uint32_t i = 0; i < curve->nodes.Count(); ++i) {
                if (curve->nodes[i].brk) {
                    curve->nodes[i].bezier = false;
                }
            }
        }
    }
    for (uint32_t i = 0; i < object.GetChildCount(); ++i) {
        if (CAnimatixObject* child = object.GetChildInOrder(i)) {
            ClearBezierOnBreaks(*child);
        }
    }
}

}  // namespace AnimatixFuzzEntryLocal

bool FuzzSceneText(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    AnimatixObjectPtr first = ReadAnimatixText(String(bytes.c_str()), String("fuzz.aix"));
    if (!first) {
        return true;
    }
    AnimatixFuzzEntryLocal::ClearBezierOnBreaks(*first);
    String text;
    String error;
    bool consistent = true;
    if (WriteAnimatixText(*first, text, error)) {
        // What the writer gives must read back and write again to the same bytes.
        AnimatixObjectPtr second = ReadAnimatixText(text, String("fuzz.aix"));
        String again;
        consistent = second && WriteAnimatixText(*second, again, error) &&
                     std::string(again.c_str()) == std::string(text.c_str());
        if (second) {
            second->ClearContent();
        }
    }
    first->ClearContent();
    return consistent;
}

void FuzzAtlasText(const uint8_t* data, size_t size) {
    if (!g_fileSystem) {
        return;
    }
    for (const char* name : {"fuzz.tai", "fuzz.qat"}) {
        const std::string path = std::string(g_fileSystem->GetDataFolder().c_str()) + "\\textures\\" + name;
        g_fileSystem->RegisterMemoryFile(String(path.c_str()), data, int(size));
        Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> atlas(new CAnimatixAtlas());
        if (atlas) {
            atlas->Load(String(name));
        }
        g_fileSystem->UnregisterMemoryFile(String(path.c_str()));
    }
}

}  // namespace Animatix
