// The bundled demo scenes: the committed files are aixgen's output, and every scene loads and plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "AnimatixSceneFixture.h"
#include "aixgen/AixGen.h"

namespace AnimatixDemoDataTestLocal {

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that cannot
// be opened reads as an empty string and so shows up as a difference, not as an error of its own.
std::string ReadShipped(const std::string& name) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using AnimatixDemoDataTest = AnimatixSceneFixture;

TEST_F(AnimatixDemoDataTest, CommittedFilesAreTheGeneratorsAndEverySceneLoads) {
    const std::vector<aixgen::DemoFile> files = aixgen::MakeDemoAnimatixFiles();
    ASSERT_EQ(files.size(), 10u);
    // Every file first: a scene may load the atlas as it is read.
    for (const aixgen::DemoFile& file : files) {
        // A difference is reported and the loop goes on. The scenes below play from the
        // generator's bytes registered here, not from the committed files, so a stale file fails
        // this check without upsetting the later ones.
        EXPECT_EQ(ReadShipped(file.name), file.bytes) << file.name << " differs: run aixgen data";
        std::string name = file.name;
        // The generator names its files with forward slashes, while the file system is given
        // backslash paths under the data folder.
        std::replace(name.begin(), name.end(), '/', '\\');
        const std::string path = std::string(g_fileSystem->GetDataFolder().c_str()) + "\\" + name;
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String(path.c_str()), file.bytes.data(), int(file.bytes.size())));
    }
    for (const aixgen::DemoFile& file : files) {
        const std::string prefix = "animatix/";
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the name begins with the prefix. Files from other folders are registered above but not
        // preloaded as scenes.
        if (file.name.rfind(prefix, 0) == 0) {
            std::string name = file.name.substr(prefix.size());
            std::replace(name.begin(), name.end(), '/', '\\');
            const String scene(name.c_str());
            EXPECT_TRUE(GetAnimatixManager().PreLoad(CAnimatixObject::GetScenePath(scene))) << file.name;
        }
    }

    // What the shell and the windows look for is there once the scenes play.
    struct Case {
        // The scene is named relative to the animatix folder, and the parts are object ids that
        // may sit at any depth of its tree.
        const char* scene;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {"hud\\loading_menu", {"bg", "progress"}},
        {"hud\\loading", {"bg", "bg_picture", "progress", "progress_all", "press_any_key_to_skip"}},
        {"hud\\menu_window_3x2_big", {"window", "window_border", "window_caption", "bg"}},
        {"hud\\menu_window_1x1_big", {"window", "window_border", "window_caption", "bg"}},
        {"hud\\menu_window_3x1_medium", {"window", "window_border", "window_caption", "bg"}},
        {"hud\\briefing", {"portrait_anim", "caption_hint", "caption_message", "text", "arrows"}},
        {"hud\\menu_window_3x2_big_achievements", {"window", "window_caption", "button_left", "button_right"}},
        {"hud\\pda_entry_demo", {"screen", "light", "bg"}},
    };
    // A handle of -1 means that the scene did not start, and a null object after the half second
    // means that it has already ended. Nothing stops the scenes, so an Update also reaches the
    // ones from earlier cases that still play.
    for (const Case& c : cases) {
        const int32_t handle = GetAnimatixManager().Start(0.0f, 0.0f, false, false, String(c.scene));
        ASSERT_NE(handle, -1) << c.scene;
        GetAnimatixManager().Update(0.5f, 0.5f);
        CAnimatixObject* root = GetAnimatixManager().GetObject(handle);
        ASSERT_NE(root, nullptr) << c.scene << " ended";
        for (const char* part : c.parts) {
            EXPECT_NE(root->FindItemRecursive(String(part), false), nullptr) << c.scene << " " << part;
        }
    }
    // The window frames take their parts from the menu atlas.
    const AnimatixAtlasPtr atlas = GetAnimatixManager().LoadAtlas(String("hud_menu.qat"));
    // The scenes would still start if this part were gone from the atlas, so it is looked up
    // directly.
    EXPECT_TRUE(atlas->entries.FindValue(String("window_caption")));
}

}  // namespace AnimatixDemoDataTestLocal
