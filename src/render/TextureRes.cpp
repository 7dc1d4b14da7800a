// The texture resource: loading by name, ".anim" frame lists, device slots through the renderer, and the texture
// manager.
#include "render/TextureRes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "render/Renderer.h"

// Ties named textures to their files and to slots in the renderer's table. Load finds the file and
// either refreshes its thumbnail or parses a frame list, and CreateDeviceData then relies on the
// resulting frameCount: without frames it asks for a slot, with frames it borrows the first
// frame's handle. Update moves that borrowed handle from frame to frame, and the size and format
// getters look up whichever slot the handle names at the moment.
CResourceManager<CTextureRes> g_textureManager("generic");

namespace TextureResLocal {

const char* const kDdsFirst[] = {".anim", ".dds", ".png", ".tga", ".bmp", ".jpg", nullptr};
const char* const kDdsLast[] = {".anim", ".png", ".tga", ".bmp", ".jpg", ".dds", nullptr};
const char* const kDdsOnly[] = {".anim", ".dds", nullptr};

// Null stands for no renderer, no handle (0 or below) or an index outside the table; the getters
// below turn it into 0.
const TextureSlot* FindSlot(int32_t handle) {
    if (!g_renderer || handle <= 0 || !g_renderer->textureTable.IsValid(uint32_t(handle))) {
        return nullptr;
    }
    return &g_renderer->textureTable[uint32_t(handle)];
}

}  // namespace TextureResLocal

// Values other than 1 and 2, negative ones included, give the order with ".dds" ahead of the other
// image types.
const char* const* GetLoadExtensionOrder(int32_t loadDds) {
    if (loadDds == 1) {
        return TextureResLocal::kDdsLast;
    }
    return loadDds == 2 ? TextureResLocal::kDdsOnly : TextureResLocal::kDdsFirst;
}

const char* const* GetLoadExtensionOrder() { return GetLoadExtensionOrder(r_load_dds.GetInt()); }

CTextureRes::CTextureRes(String resourceName) : CRenderingRes(resourceName) {}

CTextureRes::~CTextureRes() {
    // The frames themselves are torn down with every other resource.
    if (frames) {
        // Frees just the pointer array, through the same memory manager that Load allocated it
        // from.
        g_memoryManager->Free(frames);
        frames = nullptr;
    }
    frameCount = 0;
}

// Both outputs are optional. The path is handed out before the file is opened, so it can be set
// although the result is false; the reader may be used only after a true result.
bool CTextureRes::OpenFile(String* fileName, Ptr<CFileReaderContainer>* reader) {
    if (!g_fileSystem) {
        return false;
    }
    const String path = g_fileSystem->FindPackageName(name);
    if (path.IsEmpty()) {
        return false;
    }
    if (fileName) {
        *fileName = path;
    }
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(path);
    const bool open = file && file->file && file->file->IsOpen();
    if (reader) {
        *reader = file;
    }
    return open;
}

bool CTextureRes::Load() {
    // Names with a leading '#' have no file, so there is nothing to look up or parse.
    if (name.c_str()[0] == '#') {
        return true;
    }
    String fileName;
    if (!OpenFile(&fileName, nullptr)) {
        return false;
    }
    if (!strstr(fileName.c_str(), ".anim")) {
        if (g_renderer) {
            g_renderer->UpdateTextureThumbnail(fileName);
        }
        return true;
    }
    TDynArray<CFileSystem::CSimpleINISection> sections;
    g_fileSystem->LoadSimpleINI(sections, fileName);
    for (const CFileSystem::CSimpleINISection& section : sections) {
        if (strcmp(section.name.c_str(), "Main") != 0) {
            continue;
        }
        // A missing or unreadable number leaves the default in place: speed 1 here, mode 0 below.
        if (const String* value = section.values.FindValue(String("Speed"))) {
            float parsed = 0.0f;
            if (sscanf(value->c_str(), "%f", &parsed) == 1) {
                speed = parsed;
            }
        }
        if (const String* value = section.values.FindValue(String("Mode"))) {
            unsigned parsed = 0;
            if (sscanf(value->c_str(), "%u", &parsed) == 1) {
                mode = parsed;
            }
        }
        const String* value = section.values.FindValue(String("Frames"));
        // The first list wins: a further "Main" section can change speed and mode but does not
        // replace an array already allocated.
        if (!value || frames) {
            continue;
        }
        std::string list = value->c_str();
        // The list stands between two enclosing characters (quotes).
        list = list.size() >= 2 ? list.substr(1, list.size() - 2) : std::string();
        TDynArray<String> names;
        size_t start = 0;
        // Splits at single blanks, so two blanks in a row yield an empty name. The text after the
        // last blank is added below the loop, which means there is at least one name even for an
        // empty list.
        for (size_t blank = list.find(' '); blank != std::string::npos; blank = list.find(' ', start)) {
            names.Add(String(list.substr(start, blank - start).c_str()));
            start = blank + 1;
        }
        names.Add(String(list.substr(start).c_str()));
        frames =
            static_cast<CTextureRes**>(g_memoryManager->Alloc(sizeof(CTextureRes*) * names.Count(), MEMTAG_RESOURCE));
        // frameCount is still 0 here, so without the array the resource goes on as a texture
        // without frames.
        if (!frames) {
            continue;
        }
        frameCount = names.Count();
        for (uint32_t i = 0; i < names.Count(); ++i) {
            // A frame that was not found keeps its null place so the others hold their positions;
            // users of the array test for null.
            frames[i] = g_textureManager.Get(names[i]);
            if (frames[i]) {
                dependencies.Add(frames[i]);
            }
        }
    }
    return true;
}

bool CTextureRes::CanReload() {
    Ptr<CFileReaderContainer> reader;
    if (!OpenFile(nullptr, &reader)) {
        return true;
    }
    // fileTime is stamped by CreateDeviceData, so the comparison is against the file state the
    // device data was requested from.
    return fileTime.dosDateTime < reader->file->GetLastWriteTime().dosDateTime;
}

void CTextureRes::Update(float gameTime) {
    if (frameCount == 0 || deviceHandle == 0) {
        return;
    }
    // The speed comes from the file: a negative one plays backwards, and one that gives no number (infinite,
    // NaN) stays on the first frame instead of converting an undefined value.
    float position = fmodf(speed * gameTime, float(frameCount));
    // Written as a negated test so that NaN enters the branch too. With 4 frames, speed -10 and
    // time 1.25, fmodf gives -0.5, which becomes 3.5 and so frame 3; speed 10 gives 0.5 and frame
    // 0.
    if (!(position >= 0.0f)) {
        position = position < 0.0f ? position + float(frameCount) : 0.0f;
    }
    uint16_t index = uint16_t(uint32_t(position));
    if (mode == 1) {
        // In random mode the running index serves as a clock: a new pick is made when it changes
        // and held until the next change. A CrtRand value of 16384 with 4 frames picks frame 2.
        if (index != lastFrameIndex) {
            lastFrameIndex = index;
            randomFrameIndex = uint16_t(float(CrtRand()) * (1.0f / 32768.0f) * float(frameCount));
        }
        index = randomFrameIndex;
    }
    // A tiny negative position can round up to exactly frameCount after the addition above; the
    // bound check then keeps the previous frame's handle.
    if (index < frameCount && frames[index]) {
        deviceHandle = frames[index]->deviceHandle;
    }
}

void CTextureRes::GetInfo(ResourceInfo& out) {
    CRenderingRes::GetInfo(out);
    out.resident = deviceHandle != 0;
    const TextureSlot* slot = TextureResLocal::FindSlot(deviceHandle);
    out.sizeBytes = slot ? slot->sizeBytes.Get() : 0;
}

bool CTextureRes::CreateDeviceData() {
    if (name.c_str()[0] == '#') {
        if (g_renderer) {
            g_renderer->CreateTextureSlot(this, name);
        }
        return true;
    }
    String fileName;
    Ptr<CFileReaderContainer> reader;
    // A file that is missing or does not open still counts as done; the handle simply stays as it
    // was.
    if (!OpenFile(&fileName, &reader)) {
        return true;
    }
    fileTime = reader->file->GetLastWriteTime();
    if (frameCount != 0) {
        // Borrowing the first frame's slot gives the texture something to show before the first
        // Update, which does nothing while the handle is 0.
        deviceHandle = frames[0] ? frames[0]->deviceHandle : 0;
    } else if (g_renderer) {
        g_renderer->CreateTextureSlot(this, fileName);
    }
    return true;
}

void CTextureRes::ReleaseDeviceData() {
    // An animated texture's handle belongs to a frame; the frames release their own as dependencies.
    if (frameCount == 0 && g_renderer && deviceHandle != 0) {
        // The handle is kept after the release is queued; CreateTextureSlot looks at it to take
        // the same slot again once that is out of use.
        g_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_RELEASE_TEXTURE, uint32_t(deviceHandle), 0, 0, 0, 0});
    }
}

uint32_t CTextureRes::GetWidth() const {
    const TextureSlot* slot = TextureResLocal::FindSlot(deviceHandle);
    return slot ? slot->imageInfo.width : 0;
}

uint32_t CTextureRes::GetHeight() const {
    const TextureSlot* slot = TextureResLocal::FindSlot(deviceHandle);
    return slot ? slot->imageInfo.height : 0;
}

uint32_t CTextureRes::GetFormat() const {
    const TextureSlot* slot = TextureResLocal::FindSlot(deviceHandle);
    return slot ? slot->imageInfo.format : 0;
}

uint32_t CTextureRes::GetTextureType() const {
    const TextureSlot* slot = TextureResLocal::FindSlot(deviceHandle);
    if (!slot) {
        return 0;
    }
    // A resource type outside these three reads as 0, the same as having no slot.
    switch (slot->imageInfo.resourceType) {
        case gfx::RTYPE_TEXTURE:
            return 1;
        case gfx::RTYPE_CUBETEXTURE:
            return 2;
        case gfx::RTYPE_VOLUMETEXTURE:
            return 3;
        default:
            return 0;
    }
}
