// Scene paths, instancing of templates, external scenes and the resource walks of an object tree.
#include <cstdio>
#include <string>

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "core/CrtRand.h"
#include "core/FileSystem.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace AnimatixTemplatesLocal {

// External scenes nested deeper than this many levels are not made: a scene that names itself stops here.
constexpr int32_t kMaxExternalDepth = 8;

}  // namespace AnimatixTemplatesLocal

// The result is the data folder, "\animatix\" and the name as given; no extension is added, so the
// name has to carry its own. Without a file system the path starts at "\animatix\".
String CAnimatixObject::GetScenePath(const String& name) {
    std::string path = g_fileSystem ? g_fileSystem->GetDataFolder().c_str() : "";
    path += "\\animatix\\";
    path += name.c_str();
    return String(path.c_str());
}

// An index of 0 or less gives the name unchanged, so variant 0 is the plain scene. Otherwise each
// ".aix" is cut out and the suffix is put at the end: "door.aix" with index 2 becomes
// "door_2.aix".
String CAnimatixObject::GetSceneVariant(const String& name, int32_t index) {
    if (index <= 0) {
        return name;
    }
    std::string text = name.c_str();
    for (size_t at = text.find(".aix"); at != std::string::npos; at = text.find(".aix", at)) {
        text.erase(at, 4);
    }
    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), "_%d.aix", int(index));
    text += suffix;
    return String(text.c_str());
}

bool CAnimatixObject::InstantiateTemplate(CAnimatixObject* target, const String& path) {
    if (!target) {
        return false;
    }
    // The template is loaded before the target is touched, so a failed load leaves the target as
    // it was.
    AnimatixObjectPtr templateRoot = GetAnimatixManager().PreLoad(path);
    if (!templateRoot) {
        return false;
    }
    target->Clone(*templateRoot);
    return true;
}

// Walks up the parent chain and counts only the links where the object is its parent's external
// instance; ordinary children add nothing.
int32_t CAnimatixObject::GetExternalDepth() const {
    int32_t depthCount = 0;
    for (const CAnimatixObject* object = this; object->parent; object = object->parent.Get()) {
        if (object->parent->playInfo.externalInstance.Get() == object) {
            ++depthCount;
        }
    }
    return depthCount;
}

void CAnimatixObject::UpdateExternalAnimatix() {
    CAnimatixPlayInfo& info = playInfo;
    const int32_t pool = externalRandomPool;
    const bool repeat = externalRandomRepeat;
    // Every object asks every frame and the answer is nearly always to keep what it has: the names are compared
    // before any is copied.
    if (pool <= 1 && !repeat) {
        // An emptied name also differs from the recorded one, so it passes on and the old instance
        // is removed below.
        if (externalAnimatix == info.externalInstanceName) {
            return;
        }
    } else {
        if (externalAnimatix.IsEmpty()) {
            return;
        }
        // A random choice stays until repeat is set and the loop count has moved away from
        // lastLoopIndex, which this method only reads.
        if (!info.externalInstanceName.IsEmpty() && !(repeat && loopCount != info.lastLoopIndex)) {
            return;
        }
    }
    String chosen = externalAnimatix;
    if (pool >= 2) {
        // Scales the draw to an index from 0 to pool - 1: with a pool of 3, a draw of 16384 gives
        // 1.5, cut to 1, hence the "_1" variant.
        int32_t r = int32_t(float(CrtRand()) / 32768.0f * float(pool));
        r = r >= pool ? pool - 1 : r;
        chosen = GetSceneVariant(externalAnimatix, r);
    }
    // Recorded before the depth test and the load, so a scene that cannot be made is not tried
    // again on every frame.
    if (info.externalInstanceName != chosen) {
        info.externalInstanceName = chosen;
    }
    if (info.externalInstance) {
        info.externalInstance->ClearContent();
        info.externalInstance = nullptr;
    }
    if (chosen.IsEmpty() || GetExternalDepth() >= AnimatixTemplatesLocal::kMaxExternalDepth) {
        return;
    }
    AnimatixObjectPtr instance(new CAnimatixObject());
    if (!instance || !InstantiateTemplate(instance.Get(), GetScenePath(chosen))) {
        return;
    }
    // GetExternalDepth needs both this link and the parent link to count the level for scenes
    // nested inside the instance.
    info.externalInstance = instance;
    instance->parent = this;
    if (!externalForceStart.IsEmpty()) {
        if (CAnimatixObject* item = instance->FindItemRecursive(externalForceStart, false)) {
            item->ForceStartComplex(0.0f, 1.0f, false);
        }
    }
}

void CAnimatixObject::CollectResources(TSet<String>& textures) {
    if (!atlasName.IsEmpty()) {
        atlas = GetAnimatixManager().LoadAtlas(atlasName);
        if (atlas && !atlas->textureName.IsEmpty()) {
            textures.FindOrInsert(atlas->textureName);
        }
        // An object with an atlas stops here: its sprites, masks, children and external scene add
        // no textures.
        return;
    }
    if (!sprite.IsEmpty()) {
        textures.FindOrInsert(sprite);
        // The plain name stands for variant 0, so a pool of 3 adds the sprite itself, then "_1"
        // and "_2" after the full name.
        for (int32_t i = 1; i < spriteRandomPool; ++i) {
            char suffix[16];
            std::snprintf(suffix, sizeof(suffix), "_%d", int(i));
            textures.FindOrInsert(String((std::string(sprite.c_str()) + suffix).c_str()));
        }
    }
    for (const String* name : {&spriteMask, &spriteRefraction, &spriteBaseMask}) {
        if (!name->IsEmpty()) {
            textures.FindOrInsert(*name);
        }
    }
    for (uint32_t i = 0; i < children.Count(); ++i) {
        if (children[i].object) {
            children[i].object->CollectResources(textures);
        }
    }
    if (!externalAnimatix.IsEmpty()) {
        CAnimatixManager& manager = GetAnimatixManager();
        // LoadTemplate gets the bare scene name, whereas PreLoad is given the full path from
        // GetScenePath.
        manager.LoadTemplate(externalAnimatix, textures);
        for (int32_t i = 1; i < externalRandomPool; ++i) {
            manager.LoadTemplate(GetSceneVariant(externalAnimatix, i), textures);
        }
    }
}

void CAnimatixObject::PreloadDependencies() {
    TSet<String> visited;
    PreloadDependencies(visited);
}

// The set holds full scene paths and is shared by the whole recursion, through templates and
// children alike.
void CAnimatixObject::PreloadDependencies(TSet<String>& visited) {
    for (const String* sound : {&sound0, &sound1}) {
        if (!sound->IsEmpty()) {
            // Binding fetches the event (and loads its data) so that the first play does not wait; nothing plays.
            CSoundInstance* warm = g_soundEngine ? new CSoundInstance() : nullptr;
            if (warm) {
                warm->BindEvent(sound->c_str());
                ReleaseSoundInstance(warm);
            }
        }
    }
    if (!externalAnimatix.IsEmpty()) {
        const int32_t count = externalRandomPool > 1 ? externalRandomPool : 1;
        for (int32_t i = 0; i < count; ++i) {
            const String path = GetScenePath(GetSceneVariant(externalAnimatix, i));
            if (visited.Find(path)) {
                continue;
            }
            // Marked before descending, so scenes that refer to each other in a circle end the
            // recursion.
            visited.FindOrInsert(path);
            if (AnimatixObjectPtr templateRoot = GetAnimatixManager().PreLoad(path)) {
                templateRoot->PreloadDependencies(visited);
            }
        }
    }
    for (uint32_t i = 0; i < children.Count(); ++i) {
        if (children[i].object) {
            children[i].object->PreloadDependencies(visited);
        }
    }
}
