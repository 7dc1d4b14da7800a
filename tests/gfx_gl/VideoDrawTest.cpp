// The video player on the OpenGL device: tiny.bik decoded by the real decoder into the plane textures and
// drawn with the YUV form of the "video" shader.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GLTestDevice.h"
#include "core/FileSystem.h"
#include "platform/gfx/ShaderCompiler.h"
#include "render/Renderer.h"
#include "render/VideoPlayer.h"

namespace gfx_gl_test {
namespace VideoDrawLocal {

std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ShaderFolderInclude : public gfx::IShaderInclude {
public:
    bool Open(uint32_t, const char* fileName, const void*, const void** data, uint32_t* bytes) override {
        // One string per file name, held by the include object, because the compiler keeps only
        // the pointer that Open hands back.
        std::string& text = m_texts[fileName];
        text = ReadWholeFile(RepoPath(std::string("data/shaders/") + fileName));
        *data = text.data();
        *bytes = uint32_t(text.size());
        return !text.empty();
    }
    void Close(const void*) override {}

private:
    std::map<std::string, std::string> m_texts;
};

// The default (YUV) form of the video family, one stage.
std::vector<uint8_t> CompileVideoStage(bool pixel) {
    const std::string source = ReadWholeFile(RepoPath("data/shaders/video.glsl"));
    // Only the terminator is passed: with RGB_INPUT left undefined the shader takes its YUV path.
    const gfx::ShaderMacro macros[] = {{nullptr, nullptr}};
    ShaderFolderInclude include;
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_TRUE(gfx::GetShaderCompiler()->Compile(source.data(), source.size(), macros, &include,
                                                  pixel ? "ps_main" : "vs_main", pixel ? "ps_3_0" : "vs_3_0", 0, &code,
                                                  &errors))
        << errors;
    return code;
}

std::unique_ptr<video::IDecoder> MakeClockedDecoder() {
    // The decoder gets the clock's address, so the clock is static to outlive every decoder made
    // here. Nothing in the test advances it, which keeps playback at the first frame.
    static video::ManualClock clock;
    return video::CreateDecoder(&clock);
}

}  // namespace VideoDrawLocal

// Swaps the process-wide state the video player works through (working folder, file system,
// renderer) for the test's own, and puts the old values back afterwards.
class VideoDrawTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here. Leaving early keeps m_renderer null, which TearDown reads as "nothing
        // was swapped".
        if (IsSkipped() || HasFatalFailure()) return;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        // Loose files open relative to the working folder: the render tests' folder holds data/tiny.bik.
        ASSERT_EQ(chdir(VideoDrawLocal::RepoPath("tests/render").c_str()), 0);
        // Made after the chdir, since its root "." is meant to be the render tests' folder.
        m_fileSystem = std::make_unique<CFileSystem>(".", "");
        m_previousFileSystem = g_fileSystem;
        g_fileSystem = m_fileSystem.get();
        m_renderer = std::make_unique<CRenderer>();
        m_renderer->device = m_device;
        m_previousRenderer = g_renderer;
        g_renderer = m_renderer.get();
        // Clears what an earlier test may have left in the global player before the test's decoder
        // factory is installed.
        g_videoPlayer.Reset();
        g_videoPlayer.decoderFactory = VideoDrawLocal::MakeClockedDecoder;
    }
    void TearDown() override {
        // The renderer is created only after the folder has been changed and the file system
        // installed, so a null one means there is nothing to restore.
        if (m_renderer) {
            // The player is reset first, while the renderer, device and file system it used still
            // exist.
            g_videoPlayer.Reset();
            g_videoPlayer.decoderFactory = nullptr;
            // The renderer only borrowed the fixture's device, so the pointer is cleared before
            // the renderer is destroyed.
            m_renderer->device = nullptr;
            // The global is pointed back before the object is destroyed, so it never refers to a
            // dead renderer. The file system below follows the same order.
            g_renderer = m_previousRenderer;
            m_renderer.reset();
            g_fileSystem = m_previousFileSystem;
            m_fileSystem.reset();
            EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        }
        // Runs in every case, and last, so the device outlives the renderer that pointed to it.
        GLDeviceTest::TearDown();
    }

    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_previousRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;
    std::string m_previousFolder;
};

TEST_F(VideoDrawTest, TinyClipFirstFrameShowsItsQuadrants) {
    const std::vector<uint8_t> vs = VideoDrawLocal::CompileVideoStage(false);
    const std::vector<uint8_t> ps = VideoDrawLocal::CompileVideoStage(true);
    gfx::IVertexShader* vertex = nullptr;
    gfx::IPixelShader* pixel = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.data(), vs.size(), &vertex), gfx::kOk);
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), ps.size(), &pixel), gfx::kOk);
    m_owned.push_back(vertex);
    m_owned.push_back(pixel);
    m_device->SetVertexShader(vertex);
    m_device->SetPixelShader(pixel);
    m_device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    // Magenta is none of the colours expected below, so a part of the target that the player
    // leaves undrawn fails its probe.
    m_device->Clear(gfx::CLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);

    g_videoPlayer.Start(false, false, String("data/tiny.bik"));
    ASSERT_TRUE(g_videoPlayer.IsOpen());
    // 64 x 48 in the 64 x 64 target: 64 x 48, centred, with 8-pixel bars above and below.
    g_videoPlayer.UpdateFrame(0.0f, 0.0f, float(kWidth), float(kHeight), float(kWidth), float(kHeight), 0.0f);
    // The bars take (64 - 48) / 2 = 8 rows each, so the picture fills rows 8 to 55 and its
    // quadrants meet at (32, 32).
    const Image image = ReadBackBuffer();
    EXPECT_TRUE(MatchesGolden(image, "video_tiny_first_frame"));

    struct Probe {
        uint32_t x, y, argb;
        const char* what;
    };
    // The white "bar" at (2, 20) is part of the clip's picture, as row 20 lies below the black bar
    // that ends at row 7.
    for (const Probe& p :
         {Probe{20, 18, 0xFFFF0000u, "red"}, Probe{50, 18, 0xFF00FF00u, "green"}, Probe{20, 46, 0xFF0000FFu, "blue"},
          Probe{50, 46, 0xFFFFFF00u, "yellow"}, Probe{2, 20, 0xFFFFFFFFu, "the bar"}}) {
        // Alpha is forced to opaque on the read pixel so that only colour counts. The tolerance of
        // 3 leaves room for lossy video and the rounding of the YUV conversion.
        EXPECT_LE(ChannelDifference(image.At(p.x, p.y) | 0xFF000000u, p.argb), 3) << p.what;
    }
    // Rows 3 and 60 fall in the two bars. Alpha is masked away, but the colour must be exactly
    // black.
    EXPECT_EQ(image.At(30, 3) & 0x00FFFFFFu, 0u) << "black bar above";
    EXPECT_EQ(image.At(30, 60) & 0x00FFFFFFu, 0u) << "black bar below";
}

}  // namespace gfx_gl_test
