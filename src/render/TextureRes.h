// CTextureRes: a texture resource (still image, animated ".anim" list or built-in "#" texture) and the texture
// manager.
#pragma once

// A texture's device side lives in a slot of the renderer's texture table; the resource keeps the slot index
// in deviceHandle. Load runs on the thread that gets the texture and brings the file's thumbnail cache up to
// date; the device work is queued to the render and I/O threads. An animated texture shows its frames' slots
// in turn (Update, main thread) and owns no slot of its own.

#include "core/File.h"
#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

class CTextureRes : public CRenderingRes {
public:
    explicit CTextureRes(String resourceName);
    ~CTextureRes() override;

    bool Load() override;
    // True when the file is gone or was written after the device data was made.
    bool CanReload() override;
    void Update(float gameTime) override;
    bool NeedsUpdate() override { return frameCount != 0; }
    void GetInfo(ResourceInfo& out) override;
    bool CreateDeviceData() override;
    void ReleaseDeviceData() override;

    // Opens the file the name map gives for the name; false without an entry or when it does not open.
    bool OpenFile(String* fileName, Ptr<CFileReaderContainer>* reader);

    // The slot's image description: pixels of the source, its format and 1 2-D, 2 cube, 3 volume, 0 none.
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFormat() const;
    uint32_t GetTextureType() const;

    uint32_t frameCount = 0;
    CTextureRes** frames = nullptr;
    float speed = 1.0f;
    uint32_t mode = 0;  // 1: random frame order
    uint16_t lastFrameIndex = 0;
    uint16_t randomFrameIndex = 0;
};

// The extensions the name map is built from for an "r_load_dds" value, null-terminated, in precedence order.
const char* const* GetLoadExtensionOrder(int32_t loadDds);
// The same for the variable's current value.
const char* const* GetLoadExtensionOrder();

// The texture manager; its default is "generic". The shell calls UpdateAll once per frame.
extern CResourceManager<CTextureRes> g_textureManager;
