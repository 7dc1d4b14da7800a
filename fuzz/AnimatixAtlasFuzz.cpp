// libFuzzer entry for atlas descriptions: the same bytes load as a "tai" and as a "qat" file.
#include <cstddef>
#include <cstdint>

#include "animatix/AnimatixFuzzEntry.h"
#include "animatix/AnimatixObject.h"

namespace AnimatixAtlasFuzzLocal {

AnimatixTexturePtr AnyTexture(const String& name) {
    AnimatixTexturePtr texture(new CAnimatixTexture());
    if (texture) {
        texture->name = name;
        texture->width = name.Length() % 3 == 0 ? 0 : 256;
        texture->height = 128;
    }
    return texture;
}

}  // namespace AnimatixAtlasFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The files are in-memory files of the process's own file system, which also deletes it at exit.
    static const bool s_lookupSet = (SetAnimatixTextureLookup(&AnimatixAtlasFuzzLocal::AnyTexture), true);
    (void)s_lookupSet;
    Animatix::FuzzAtlasText(data, size);
    return 0;
}
