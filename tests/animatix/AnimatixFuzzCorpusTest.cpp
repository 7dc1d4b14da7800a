// The fuzz checks of both Animatix readers over their seed corpus, every truncation of it and deep nestings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animatix/AnimatixFuzzEntry.h"
#include "animatix/AnimatixObject.h"
#include "core/FileSystem.h"

namespace AnimatixFuzzCorpusTestLocal {

// Reads each entry of the target's corpus folder whole and in binary, so no line-ending conversion
// alters a seed. The order is whatever the directory gives, and a missing folder throws out of the
// iterator.
std::vector<std::string> CorpusFiles(const char* target) {
    std::vector<std::string> texts;
    const std::filesystem::path folder =
        std::filesystem::path(std::string(IQ_TEST_DATA_DIR)) / ".." / ".." / "fuzz" / "corpus" / target;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}

bool Scene(const std::string& text) {
    return Animatix::FuzzSceneText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(AnimatixFuzzCorpusTest, SceneTextsAndTheirTruncationsReadOrFailCleanly) {
    const std::vector<std::string> texts = CorpusFiles("AnimatixSceneFuzz");
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts) {
        // Runs from 0 through the full size, so a text of 4 bytes gives 5 calls: the empty text,
        // three partial ones and the whole.
        for (size_t n = 0; n <= text.size(); ++n) {
            EXPECT_TRUE(Scene(text.substr(0, n))) << text.substr(0, n);
        }
    }
    // Three depths sit right around 256 and one far beyond it; the entry must return true for each
    // of them.
    for (int depth : {255, 256, 257, 5000}) {
        std::string deep;
        for (int i = 0; i < depth; ++i) deep += "<object>";
        for (int i = 0; i < depth; ++i) deep += "</object>";
        EXPECT_TRUE(Scene(deep)) << depth;
    }
}

AnimatixTexturePtr CorpusTexture(const String& name) {
    AnimatixTexturePtr texture(new CAnimatixTexture());
    texture->name = name;
    texture->width = 256;
    // Names of even length get height 0: "ab" gives 0 and "abc" gives 128, so atlas loading also
    // meets textures without a height.
    texture->height = name.Length() % 2 == 0 ? 0 : 128;
    return texture;
}

TEST(AnimatixFuzzCorpusTest, AtlasTextsAndTheirTruncationsLoad) {
    char pattern[] = "/tmp/iq_atlas_corpus_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    CFileSystem* previous = g_fileSystem;
    auto fileSystem = std::make_unique<CFileSystem>(String(pattern), String(""));
    g_fileSystem = fileSystem.get();
    SetAnimatixTextureLookup(&CorpusTexture);
    for (const std::string& text : CorpusFiles("AnimatixAtlasFuzz")) {
        for (size_t n = 0; n <= text.size(); ++n) {
            Animatix::FuzzAtlasText(reinterpret_cast<const uint8_t*>(text.data()), n);
        }
    }
    SetAnimatixTextureLookup(nullptr);
    // The global is a plain pointer, so it goes back to the earlier file system before this one is
    // destroyed; the other order would leave it dangling for a moment.
    g_fileSystem = previous;
    fileSystem.reset();
    rmdir(pattern);
}

}  // namespace AnimatixFuzzCorpusTestLocal
