// The Animatix play state: restarts, rewinds, external instances in searches, sprite slots and hit tests.
#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>

#include "animatix/AnimatixObject.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "render/TextureRes.h"

namespace AnimatixPlayTestLocal {

// Counts calls of the fake lookup since SetUp. The sprite slot test reads it to tell a texture
// that was kept from one that was looked up again.
int g_lookups = 0;

// Fake loose textures: "loose" is 32x16; every other name is missing.
AnimatixTexturePtr PlayTestTexture(const String& name) {
    // Counted before the name is examined, so lookups of missing names count as well.
    ++g_lookups;
    AnimatixTexturePtr texture;
    if (std::string(name.c_str()) == "loose") {
        texture = new CAnimatixTexture();
        texture->name = name;
        texture->width = 32;
        texture->height = 16;
    }
    return texture;
}

// The lookup is installed as a bare function without state, so the texture it returns has to be
// reachable through a global. The pointer owns nothing: m_defaultTexture holds the reference, and
// TearDown clears this before that member is destroyed.
CAnimatixTexture* g_defaultTexture = nullptr;
AnimatixTexturePtr PlayTestDefaultTexture() { return AnimatixTexturePtr(g_defaultTexture); }

class AnimatixPlayTest : public ::testing::Test {
protected:
    // Replaces both texture lookups for the whole process, so sprite names resolve without files
    // or a texture manager. The default texture is made first, because the second lookup hands it
    // out.
    void SetUp() override {
        g_lookups = 0;
        m_defaultTexture = new CAnimatixTexture();
        g_defaultTexture = m_defaultTexture.Get();
        SetAnimatixTextureLookup(&PlayTestTexture);
        SetAnimatixDefaultTextureLookup(&PlayTestDefaultTexture);
    }
    // The lookups outlive the fixture, so they are reset here; later tests in the same process
    // would otherwise get the fakes. Clearing the tree lets go of external instances and masks
    // that hang on play states.
    void TearDown() override {
        SetAnimatixTextureLookup(nullptr);
        SetAnimatixDefaultTextureLookup(nullptr);
        g_defaultTexture = nullptr;
        m_root->ClearContent();
    }
    // A laid-out object: centre and size as evaluation would leave them.
    CAnimatixObject* Add(CAnimatixObject* parent, const char* id, Vec2 center, Vec2 size) {
        // The tree owns the new child. The raw pointer handed back is good for as long as the
        // child stays in it.
        CAnimatixObject* object = parent->CreateChild(String(id));
        object->playInfo.center = center;
        object->playInfo.size = size;
        return object;
    }
    // An external instance hung below the object, as evaluation makes one.
    static CAnimatixObject* External(CAnimatixObject* host, const char* id) {
        AnimatixObjectPtr instance(new CAnimatixObject());
        instance->id = String(id);
        // From the return on, the host's play state is the owner of the instance. The raw pointer
        // given to the caller goes stale once the host drops it, unless the caller takes a
        // reference, as the rewind test does.
        host->playInfo.externalInstance = instance;
        host->playInfo.externalInstanceName = String("ext.aix");
        return instance.Get();
    }

    AnimatixObjectPtr m_root{new CAnimatixObject()};
    AnimatixTexturePtr m_defaultTexture;
};

// The -1 values mean that nothing has been chosen or counted yet, since 0 is a valid loop or child
// index. Scale, alpha, intensity and sinCos.y start at 1, which changes nothing when multiplied
// in.
TEST_F(AnimatixPlayTest, ANewPlayStateHoldsItsDefaults) {
    const CAnimatixPlayInfo& s = m_root->playInfo;
    EXPECT_EQ(s.lastLoopIndex, -1);
    EXPECT_EQ(s.randomLoopOffset, -1.0f);
    EXPECT_EQ(s.lastChosenChild, -1);
    EXPECT_TRUE(s.selected);
    EXPECT_FALSE(s.startRandomizedByCaller);
    EXPECT_EQ(s.sinCos.y, 1.0f);
    EXPECT_EQ(s.scale.x, 1.0f);
    EXPECT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(s.intensity, 1.0f);
    EXPECT_EQ(s.color, 0xFFFFFFFFu);
    EXPECT_EQ(s.desaturationColor, 0xFFFFFFFFu);
    EXPECT_EQ(s.desaturationStrength, 1.0f);
    EXPECT_EQ(s.baseMask, nullptr);
    EXPECT_EQ(s.shape.Count(), 0u);
    EXPECT_FALSE(m_root->window);
    EXPECT_FALSE(m_root->atlas);
    EXPECT_EQ(m_root->rootPlayInfo, nullptr);
}

// The chain is root, child, external instance, inner child, so one Restart on the root has to pass
// through children and through external instances. Fields are first set to the opposite of their
// loaded values, so a field that was left alone shows up.
TEST_F(AnimatixPlayTest, RestartScalesLengthsAndRestoresTheLoadedStateDownTheTree) {
    CAnimatixObject* child = m_root->CreateChild(String("child"));
    CAnimatixObject* external = External(child, "ext");
    CAnimatixObject* inner = external->CreateChild(String("inner"));
    for (CAnimatixObject* o : {m_root.Get(), child, external, inner}) {
        o->timelineLengthBase = 4.0f;
        o->timelineStartLoaded = 1.0f;
        o->reversedLoaded = true;
        o->visibleLoaded = false;
        o->visible = true;
        o->localTime = 3.0f;
        o->loopCount = 2;
        o->playInfo.finishedEventSent = true;
        o->playInfo.sound0Played = true;
        o->playInfo.sound1Played = true;
        o->playInfo.lastChosenChild = 7;
        o->playInfo.lastLoopIndex = 2;
    }
    // A negative (relative) length or start is taken back as loaded, unscaled.
    child->timelineLength = -0.5f;
    // Set after the loop, so this child alone has relative times when Restart runs.
    child->timelineStart = -0.1f;
    m_root->Restart(2.0f);
    for (CAnimatixObject* o : {m_root.Get(), child, external, inner}) {
        SCOPED_TRACE(o->id.c_str());
        // The child goes back to length 4 and start 1. The other three are scaled by 2 to length 8
        // and start 2, including the two below the child: being unscaled is not passed down.
        const float factor = o == child ? 1.0f : 2.0f;
        EXPECT_EQ(o->timelineLength, 4.0f * factor);
        EXPECT_EQ(o->timelineStart, 1.0f * factor);
        EXPECT_TRUE(o->reversed);
        EXPECT_FALSE(o->visible);
        EXPECT_EQ(o->localTime, 0.0f);
        EXPECT_EQ(o->loopCount, 0);
        EXPECT_FALSE(o->playInfo.finishedEventSent || o->playInfo.sound0Played || o->playInfo.sound1Played);
        EXPECT_EQ(o->playInfo.lastChosenChild, -1);
        EXPECT_EQ(o->playInfo.lastLoopIndex, -1);
    }
}

// RewindTree(false) resets the running state but keeps the rest of the play state, while
// RewindTree(true) clears all of it. An external instance survives the partial rewind unless its
// host picks from a random pool.
TEST_F(AnimatixPlayTest, RewindDropsAPooledExternalInstanceAndRewindsAnyOther) {
    CAnimatixObject* pooled = m_root->CreateChild(String("pooled"));
    CAnimatixObject* single = m_root->CreateChild(String("single"));
    // A pool on the host is what makes its external instance disposable; single leaves this field
    // at its default.
    pooled->externalRandomPool = 2;
    // Held by counted pointers, since the rewind releases the instance and the checks below still
    // need its child. The kept instance stays with its host, so a raw pointer is enough there.
    AnimatixObjectPtr dropped(External(pooled, "dropped"));
    AnimatixObjectPtr droppedChild(dropped->CreateChild(String("droppedChild")));
    CAnimatixObject* kept = External(single, "kept");
    for (CAnimatixObject* o : {m_root.Get(), pooled, single, kept}) {
        o->localTime = 2.0f;
        o->loopCount = 3;
        o->paused = true;
        o->rootPlayInfo = &m_root->playInfo;
        o->playInfo.lastChosenChild = 4;
        o->playInfo.lastLoopIndex = 3;
        o->playInfo.selected = false;
        o->playInfo.timeOffset = 1.5f;
    }
    m_root->RewindTree(false);
    EXPECT_FALSE(pooled->playInfo.externalInstance) << "a new variant is chosen next time";
    EXPECT_TRUE(pooled->playInfo.externalInstanceName.IsEmpty());
    // Releasing the host's pointer alone would leave this link in place, because the test still
    // holds both objects. The instance's tree has to be taken apart as well.
    EXPECT_FALSE(droppedChild->parent) << "the dropped instance was cleared";
    EXPECT_EQ(single->playInfo.externalInstance.Get(), kept);
    EXPECT_STREQ(single->playInfo.externalInstanceName.c_str(), "ext.aix");
    for (CAnimatixObject* o : {m_root.Get(), pooled, single, kept}) {
        SCOPED_TRACE(o->id.c_str());
        EXPECT_EQ(o->localTime, 0.0f);
        EXPECT_EQ(o->loopCount, 0);
        EXPECT_FALSE(o->paused);
        EXPECT_EQ(o->rootPlayInfo, nullptr);
        EXPECT_EQ(o->playInfo.lastChosenChild, -1);
        EXPECT_EQ(o->playInfo.lastLoopIndex, -1);
        EXPECT_TRUE(o->playInfo.selected);
        EXPECT_EQ(o->playInfo.timeOffset, 1.5f) << "kept by a partial rewind";
    }

    // The slot gets a name and a bound texture first, so that the full rewind has something to
    // empty. With no atlas, the name goes to the fake lookup.
    single->playInfo.sprite.name = String("loose");
    single->playInfo.sprite.Resolve(true, nullptr, nullptr);
    m_root->RewindTree(true);
    EXPECT_FALSE(single->playInfo.externalInstance) << "a full rewind clears the play state";
    EXPECT_TRUE(single->playInfo.sprite.name.IsEmpty());
    EXPECT_FALSE(single->playInfo.sprite.texture);
    EXPECT_EQ(single->playInfo.timeOffset, 0.0f);
}

// Two objects share the id "twin": one inside the external instance of host, the other a later
// sibling of host. Which one comes back shows the order of the search.
TEST_F(AnimatixPlayTest, SearchesLookInTheExternalInstanceAfterTheChildren) {
    CAnimatixObject* host = m_root->CreateChild(String("host"));
    CAnimatixObject* external = External(host, "ext");
    CAnimatixObject* inside = external->CreateChild(String("twin"));
    CAnimatixObject* later = m_root->CreateChild(String("twin"));
    EXPECT_EQ(m_root->FindItemRecursive(String("ext"), false), external);
    // Depth first: the host's external instance comes before the host's later sibling.
    EXPECT_EQ(m_root->FindItemRecursive(String("twin"), false), inside);
    EXPECT_EQ(host->FindItemRecursive(String("twin"), false), inside);
    external->visible = false;
    EXPECT_EQ(m_root->FindItemRecursive(String("twin"), true), later) << "a hidden instance is skipped whole";
    EXPECT_EQ(m_root->FindItemRecursive(String("twin"), false), inside);
    // The visible-only gate is the whole visibility test, not the flag alone.
    later->localTime = 20.0f;
    EXPECT_EQ(m_root->FindItemRecursive(String("twin"), true), nullptr);
}

TEST_F(AnimatixPlayTest, SpriteSlotsBindThroughTheAtlasOrAsLooseTextures) {
    AnimatixAtlasPtr atlas(new CAnimatixAtlas());
    atlas->texture = new CAnimatixTexture();
    CAnimatixAtlas::CAtlasEntry arrow;
    // Position and size are fractions of the texture, so the right bottom corner is 0.25 + 0.125 =
    // 0.375 across and 0.5 + 0.25 = 0.75 down. These fractions are exact in binary, so the sums
    // can be compared without a tolerance.
    arrow.u = 0.25f;
    arrow.v = 0.5f;
    arrow.width = 0.125f;
    arrow.height = 0.25f;
    arrow.pixelWidth = 63.0f;
    arrow.pixelHeight = 31.0f;
    atlas->entries.Set(String("arrow"), arrow);

    CAnimatixSpriteSlot slot;
    slot.name = String("arrow");
    CAnimatixAtlas::CAtlasEntry found;
    // The second argument receives a copy of the atlas entry and may be null, as in the calls
    // below.
    slot.Resolve(true, &found, atlas);
    EXPECT_EQ(slot.texture.Get(), atlas->texture.Get());
    EXPECT_EQ(found.pixelWidth, 63.0f);
    EXPECT_EQ(slot.width, 63.0f);
    EXPECT_EQ(slot.height, 31.0f);
    EXPECT_EQ(slot.uvLeftTop.x, 0.25f);
    EXPECT_EQ(slot.uvLeftTop.y, 0.5f);
    EXPECT_EQ(slot.uvRightBottom.x, 0.375f);
    EXPECT_EQ(slot.uvRightBottom.y, 0.75f);

    // A name the atlas lacks: the default texture, no size, the whole texture.
    slot.name = String("missing");
    slot.Resolve(true, nullptr, atlas);
    EXPECT_EQ(slot.texture.Get(), m_defaultTexture.Get());
    EXPECT_EQ(slot.width, 0.0f);
    EXPECT_EQ(slot.height, 0.0f);
    EXPECT_EQ(slot.uvLeftTop.x, 0.0f);
    EXPECT_EQ(slot.uvRightBottom.y, 1.0f);
    // Without setUVs the rectangle is left alone.
    slot.uvRightBottom = Vec2{0.5f, 0.5f};
    slot.name = String("arrow");
    slot.Resolve(false, nullptr, atlas);
    EXPECT_EQ(slot.width, 63.0f);
    EXPECT_EQ(slot.uvRightBottom.x, 0.5f);

    // Loose textures: loaded by name once, kept while the name stays.
    slot.name = String("loose");
    slot.Resolve(true, nullptr, nullptr);
    ASSERT_TRUE(slot.texture);
    EXPECT_EQ(slot.width, 32.0f);
    EXPECT_EQ(slot.height, 16.0f);
    EXPECT_EQ(slot.uvRightBottom.x, 1.0f);
    const AnimatixTexturePtr loose = slot.texture;
    slot.Resolve(true, nullptr, nullptr);
    // One lookup since SetUp. The second Resolve kept its texture, and the atlas calls above, even
    // the one with a missing name, never reached the loose lookup.
    EXPECT_EQ(g_lookups, 1);
    EXPECT_EQ(slot.texture.Get(), loose.Get());
    slot.name = String("gone");
    slot.Resolve(true, nullptr, nullptr);
    // Unlike a name missing from an atlas, a missing loose texture gives null and not the default
    // texture.
    EXPECT_FALSE(slot.texture);
    EXPECT_EQ(slot.width, 0.0f);

    // The old texture is put back to show that an empty name drops it, even when an atlas is
    // passed.
    slot.texture = loose;
    slot.name = String();
    slot.Resolve(true, nullptr, atlas);
    EXPECT_FALSE(slot.texture) << "an empty name holds nothing";
    EXPECT_EQ(slot.height, 0.0f);
}

// Rectangles reach half their size to each side of the centre: the root covers 0 to 100 and box 15
// to 25 on both axes. An edge counts as inside, so 25 hits box and 25.01 does not.
TEST_F(AnimatixPlayTest, HitTestsCollectVisibleRectanglesByIdInOrder) {
    m_root->id = String("root");
    m_root->playInfo.center = Vec2{50.0f, 50.0f};
    m_root->playInfo.size = Vec2{100.0f, 100.0f};
    CAnimatixObject* box = Add(m_root.Get(), "box", Vec2{20.0f, 20.0f}, Vec2{10.0f, 10.0f});
    CAnimatixObject* hidden = Add(m_root.Get(), "hidden", Vec2{20.0f, 20.0f}, Vec2{10.0f, 10.0f});
    hidden->visible = false;
    // This object is visible and lies under the cursor at (20, 20), so its absence from the hits
    // shows that a hidden parent cuts off its whole branch.
    Add(hidden, "belowHidden", Vec2{20.0f, 20.0f}, Vec2{10.0f, 10.0f});
    CAnimatixObject* first = Add(box, "same", Vec2{20.0f, 20.0f}, Vec2{4.0f, 4.0f});
    CAnimatixObject* second = Add(m_root.Get(), "same", Vec2{20.0f, 20.0f}, Vec2{2.0f, 2.0f});
    CAnimatixObject* external = External(box, "ext");
    // An empty rectangle still contains its own centre, here the corner of box at (25, 25). It
    // also shows that hit tests go into external instances.
    external->playInfo.center = Vec2{25.0f, 25.0f};
    external->playInfo.size = Vec2{0.0f, 0.0f};

    struct Case {
        Vec2 cursor;
        std::string expected;  // sorted ids
    };
    for (const Case& c :
         {Case{Vec2{15.0f, 15.0f}, "box root"},  // corner: edges are inside
          Case{Vec2{25.0f, 20.0f}, "box root"},
          Case{Vec2{25.0f, 25.0f}, "box ext root"},  // an empty rectangle's own point
          Case{Vec2{25.01f, 20.0f}, "root"}, Case{Vec2{20.0f, 20.0f}, "box root same"}, Case{Vec2{-1.0f, 50.0f}, ""}}) {
        TMap<String, AnimatixObjectPtr> hits;
        m_root->HitTest(c.cursor, hits);
        // The map orders interned keys by address; compare as sorted words.
        std::set<std::string> ids;
        for (TMapIterator<String, AnimatixObjectPtr> it(hits); !it.IsEnd(); it.Advance()) {
            ids.insert(it->key.c_str());
        }
        std::string sorted;
        for (const std::string& id : ids) {
            sorted += (sorted.empty() ? "" : " ") + id;
        }
        EXPECT_EQ(sorted, c.expected) << c.cursor.x << "," << c.cursor.y;
    }
    // Two hits under one id: the later one in order-list order replaces the first.
    TMap<String, AnimatixObjectPtr> hits;
    m_root->HitTest(Vec2{20.0f, 20.0f}, hits);
    const AnimatixObjectPtr* same = hits.FindValue(String("same"));
    ASSERT_NE(same, nullptr);
    // The object first lies inside box, which comes before second among the root's children, so it
    // was entered earlier and then replaced.
    EXPECT_EQ(same->Get(), second);
    EXPECT_NE(same->Get(), first);

    // An invisible root tests nothing.
    m_root->visible = false;
    TMap<String, AnimatixObjectPtr> none;
    m_root->HitTest(Vec2{20.0f, 20.0f}, none);
    EXPECT_EQ(none.Count(), 0u);
}

// Values arrive as text and are converted for the numeric properties. An unknown name returns
// false and changes nothing.
TEST_F(AnimatixPlayTest, SetPropertyKnowsTextureAndSizes) {
    EXPECT_TRUE(m_root->SetProperty(String("texture"), String("hud/bar")));
    EXPECT_STREQ(m_root->sprite.c_str(), "hud/bar");
    EXPECT_TRUE(m_root->SetProperty(String("size_x"), String("0.25")));
    EXPECT_TRUE(m_root->SetProperty(String("size_y"), String("3")));
    EXPECT_EQ(m_root->baseSize.x, 0.25f);
    EXPECT_EQ(m_root->baseSize.y, 3.0f);
    EXPECT_FALSE(m_root->SetProperty(String("size"), String("3")));
    EXPECT_EQ(m_root->baseSize.y, 3.0f);
}

// The fixture's own root and default texture are part of both readings, so they cancel out when
// two are compared.
uint64_t PlayTestTaggedBytes() {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[2 * MEMTAG_ANIMATIX + 1].first;
}

TEST_F(AnimatixPlayTest, ClearingATreeReleasesItsExternalInstancesAndShapes) {
    const uint64_t before = PlayTestTaggedBytes();
    {
        AnimatixObjectPtr tree(new CAnimatixObject());
        // The extra reference keeps host alive after the tree is cleared, so its play state can
        // still be looked at. It ends with the inner braces, before the last reading.
        AnimatixObjectPtr host(tree->CreateChild(String("host")));
        External(host.Get(), "ext")->CreateChild(String("inside"))->playInfo.shape.Add(CAnimatixShapeVertex{});
        // A plain pointer filled with new, so no counted pointer cleans it up: ClearContent has to
        // free it and set it to null.
        host->playInfo.baseMask = new CAnimatixSpriteSlot();
        host->playInfo.baseMask->name = String("mask");
        EXPECT_GT(PlayTestTaggedBytes(), before);
        tree->ClearContent();
        EXPECT_FALSE(host->playInfo.externalInstance);
        EXPECT_EQ(host->playInfo.baseMask, nullptr);
    }
    EXPECT_EQ(PlayTestTaggedBytes(), before);
}

}  // namespace AnimatixPlayTestLocal

namespace AnimatixTextureManagerTestLocal {

// Without lookups of their own, names go to the texture manager, and a name it cannot load comes back as the
// engine's default texture, the same object every time. The default installed here stays for the process.
TEST(AnimatixTextureManagerTest, MissingNamesGiveTheOneDefaultTexture) {
    // Null lookups send names to the texture manager. They are set again here so the test does not
    // depend on what ran before it.
    SetAnimatixTextureLookup(nullptr);
    SetAnimatixDefaultTextureLookup(nullptr);
    if (!g_textureManager.defaultResource) {
        // Taking the memory and constructing the object are separate steps, so the null check has
        // to stand between them.
        void* memory = g_memoryManager->Alloc(sizeof(CTextureRes), MEMTAG_RESOURCE);
        ASSERT_NE(memory, nullptr);
        g_textureManager.defaultResource = new (memory) CTextureRes(String("generic"));
    }
    CTextureRes* fallback = g_textureManager.defaultResource;
    // Taken before the first lookup, as the base for the count at the end. The pointers below live
    // in their own scope so that their references are gone by then.
    const int32_t held = fallback->GetRefCount();
    {
        const AnimatixTexturePtr missing = GetAnimatixTexture(String("hud/never_made"));
        const AnimatixTexturePtr again = GetAnimatixTexture(String("hud/never_made_either"));
        const AnimatixTexturePtr byDefault = GetAnimatixDefaultTexture();
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing.Get(), byDefault.Get());
        EXPECT_EQ(again.Get(), byDefault.Get());

        AnimatixAtlasPtr atlas(new CAnimatixAtlas());
        CAnimatixSpriteSlot slot;
        slot.name = String("absent");
        slot.Resolve(true, nullptr, atlas);
        EXPECT_EQ(slot.texture.Get(), byDefault.Get());
    }
    // One reference stays with the stand-in the Animatix keeps; the lookups gave theirs back.
    EXPECT_LE(fallback->GetRefCount(), held + 1);
}

}  // namespace AnimatixTextureManagerTestLocal
