// libFuzzer entry for atlas descriptions: the same bytes load as a "tai" and as a "qat" file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "animatix/AnimatixFuzzEntry.h"
#include "animatix/AnimatixObject.h"
#include "core/FileSystem.h"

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
    static std::unique_ptr<CFileSystem> fileSystem;
    if (!fileSystem) {
        char folder[] = "/tmp/iq_atlas_fuzz_XXXXXX";
        if (!mkdtemp(folder)) {
            return 0;
        }
        fileSystem = std::make_unique<CFileSystem>(String(folder), String(""));
        g_fileSystem = fileSystem.get();
        SetAnimatixTextureLookup(&AnimatixAtlasFuzzLocal::AnyTexture);
    }
    Animatix::FuzzAtlasText(data, size);
    return 0;
}
