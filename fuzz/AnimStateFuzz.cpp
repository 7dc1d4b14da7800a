// libFuzzer entry for the saved creature animation states: any "data" entry must read or be refused without
// a fault, and every record it holds must apply to a small blend tree or be refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimTreeState.h"
#include "anim/AnimatedSkeleton.h"
#include "resources/HavokRes.h"
#include "saves/SaveSystem.h"

namespace AnimStateFuzzLocal {

class CFuzzReader : public IArchiveReader {
public:
    CFuzzReader(const uint8_t* bytes, size_t size) : data(bytes), length(size) {}
    bool Read(void* buffer, uint32_t count) override {
        // pos never exceeds length, so the subtraction cannot wrap, whatever count the input asks
        // for. With 10 bytes and pos at 8, a request for 4 fails and leaves both pos and the
        // buffer untouched.
        if (length - pos < count) {
            return false;
        }
        std::memcpy(buffer, data + pos, count);
        pos += count;
        return true;
    }

private:
    const uint8_t* data;
    size_t length;
    size_t pos = 0;
};

// Ignores the requested name. The raw pointer returned is a new Packfile that has taken over the
// container, which in turn owns the skeleton.
physkit::Packfile* BuildFuzzSkeleton(const String&) {
    auto container = std::make_unique<physkit::AnimationContainer>();
    auto skeleton = std::make_unique<physkit::Skeleton>();
    skeleton->bones = {{"root", -1, false}};
    // One pose entry for the one bone; the two counts must stay equal.
    skeleton->referencePose.resize(1);
    container->skeletons.push_back(std::move(skeleton));
    physkit::Packfile* file = new physkit::Packfile();
    file->Add(std::move(container));
    return file;
}

}  // namespace AnimStateFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Has to be set before skeleton.Create below, so that the skeleton comes from memory.
    SetHavokPackfileLoader(AnimStateFuzzLocal::BuildFuzzSkeleton);
    CCreatureAnimStateStore store;
    AnimStateFuzzLocal::CFuzzReader reader(data, size);
    // Refused input skips the tree altogether but still reaches the cleanup at the end.
    if (CSaveSystem::ReadAnimationStates(store, reader)) {
        CAnimAnimatedSkeleton skeleton;
        skeleton.Create(String("fuzz"), 1);
        auto* select = new CAnimNodeSelect(&skeleton);
        auto* blend = new CAnimNodeBlend(&skeleton);
        blend->AddChild(new CAnimNodeAnimation(&skeleton, String("a"), true));
        blend->AddChild(new CAnimNodeAnimationSlot(&skeleton));
        select->AddChild(blend);
        select->AddChild(new CAnimNodeOverride(&skeleton, nullptr, nullptr));
        skeleton.SetBlendTreeRoot(select);
        skeleton.SetBlendTreeMasterWeightsCount(2);
        for (const CCreatureAnimStateStore::SRecord& record : store.records) {
            store.Apply(int32_t(record.key), skeleton);
        }
        // Every state also applies when its hash is this tree's.
        const uint32_t hash = skeleton.GetStructureHash();
        for (const CCreatureAnimStateStore::SRecord& record : store.records) {
            // Patching a copy keeps the overwritten hash of one record out of the tests of the
            // others.
            CCreatureAnimStateStore patched = store;
            // The hash takes the first four bytes of a record. One with fewer left is skipped,
            // such as offset 6 in a blob of 8 bytes.
            if (record.offset + 4 <= patched.blob.size()) {
                std::memcpy(patched.blob.data() + record.offset, &hash, 4);
                patched.Apply(int32_t(record.key), skeleton);
            }
        }
        skeleton.Destroy();
    }
    // The manager is global, so without this, resources from one input would carry over into the
    // next.
    g_havokResManager.DestroyAll();
    return 0;
}
