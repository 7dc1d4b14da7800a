// The Animatix object tree: defaults, keys and ids, removal, deep copies, searches and curve channels.
#include <gtest/gtest.h>

#include "animatix/AnimatixObject.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"

namespace AnimatixObjectTestLocal {

// The expected values are plain literals with no arithmetic behind them, so floats can be compared
// exactly. Several defaults are -1 rather than 0 (sound1Delay, orderIndex,
// loopStartRandomRange.y), so an object whose memory was merely zeroed would fail here.
TEST(AnimatixObjectTest, NewObjectHoldsTheConstructionDefaults) {
    AnimatixObjectPtr o(new CAnimatixObject());
    EXPECT_EQ(o->baseSize.x, 1.0f);
    EXPECT_EQ(o->baseSize.y, 1.0f);
    EXPECT_STREQ(o->basePositionVertical.c_str(), "middle");
    EXPECT_STREQ(o->basePositionHorizontal.c_str(), "center");
    EXPECT_STREQ(o->anchorVertical.c_str(), "middle");
    EXPECT_STREQ(o->anchorHorizontal.c_str(), "center");
    EXPECT_TRUE(o->rotationRelativeToAnchor);
    EXPECT_TRUE(o->spriteRender);
    EXPECT_TRUE(o->visible);
    EXPECT_EQ(o->timelineLength, 10.0f);
    EXPECT_EQ(o->timelineLengthBase, 10.0f);
    EXPECT_EQ(o->linkSizeFactor, 1.0f);
    EXPECT_EQ(o->loopStartRandomRange.y, -1.0f);
    EXPECT_EQ(o->sound1Delay, -1.0f);
    EXPECT_EQ(o->startColor, 0xFFFFFFFFu);
    EXPECT_EQ(o->desaturationColor, 0xFFFFFFFFu);
    EXPECT_EQ(o->distortionAnimationSpeed, 1.0f);
    EXPECT_EQ(o->distortionFrequency, 1.0f);
    EXPECT_EQ(o->orderIndex, -1);
    // A new object has no curves: a channel stays null until EnsureCurve makes its curve, so code
    // that reads a channel must test the pointer first.
    for (const AnimatixCurvePtr& c : o->curves) {
        EXPECT_FALSE(c);
    }
    EXPECT_STREQ(o->GetClassName(), "CAnimatixObject");
}

// The two children take different paths through AddChild: a arrives with an empty id and gets one
// made from its key, while b arrives with a name and keeps it. Both get a key and the next place
// in the order.
TEST(AnimatixObjectTest, ChildrenGetUniqueKeysGeneratedIdsAndTheirOrder) {
    AnimatixObjectPtr root(new CAnimatixObject());
    AnimatixObjectPtr a(new CAnimatixObject());
    AnimatixObjectPtr b(new CAnimatixObject());
    b->id = String("named");
    root->AddChild(a.Get());
    root->AddChild(b.Get());
    EXPECT_NE(a->key, b->key);
    // A child with key 7 and no id of its own would be called "#7".
    EXPECT_EQ(a->id, String(String::Format("#%d", int(a->key))));
    EXPECT_STREQ(b->id.c_str(), "named");
    EXPECT_EQ(a->orderIndex, 0);
    EXPECT_EQ(b->orderIndex, 1);
    EXPECT_EQ(root->GetChildInOrder(1), b.Get());
    EXPECT_EQ(root->FindChildByKey(a->key), a.Get());
    EXPECT_EQ(a->parent.Get(), root.Get());

    // Another tree's object is not removed and keeps its parent.
    AnimatixObjectPtr other(new CAnimatixObject());
    AnimatixObjectPtr stranger(new CAnimatixObject());
    other->AddChild(stranger.Get());
    EXPECT_FALSE(root->RemoveChild(stranger.Get()));
    EXPECT_EQ(stranger->parent.Get(), other.Get());
    EXPECT_EQ(other->GetChildCount(), 1u);

    // Removing the first child closes the gap: b moves from place 1 to place 0, so a place in the
    // order does not identify a child for long.
    EXPECT_TRUE(root->RemoveChild(a.Get()));
    EXPECT_EQ(root->GetChildCount(), 1u);
    EXPECT_EQ(root->GetChildInOrder(0), b.Get());
    // The local pointer keeps a alive after its removal, which is why its cleared parent link can
    // still be read.
    EXPECT_FALSE(a->parent);
    root->ClearContent();
    other->ClearContent();
}

// Flushes first, so that counts still held per thread are in the shared table when it is read.
// Each tag has a pair of slots there and this takes the odd one. Callers compare two readings and
// do not expect an absolute number.
uint64_t HeldUnderAnimatixTag() {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[2 * MEMTAG_ANIMATIX + 1].first;
}

// Builds seven objects: the root, three children and three grandchildren. The inner braces matter,
// because the root pointer must be gone before the last reading or its own object would still be
// counted.
TEST(AnimatixObjectTest, ClearAndReleaseReturnTheTaggedMemory) {
    const uint64_t before = HeldUnderAnimatixTag();
    {
        AnimatixObjectPtr root(new CAnimatixObject());
        for (int i = 0; i < 3; ++i) {
            // Both local pointers end with the pass of the loop, so afterwards it is the tree that
            // keeps these objects alive.
            AnimatixObjectPtr child(new CAnimatixObject());
            root->AddChild(child.Get());
            AnimatixObjectPtr grandChild(new CAnimatixObject());
            child->AddChild(grandChild.Get());
        }
        EXPECT_GT(HeldUnderAnimatixTag(), before);
        // Called on the root alone, so the call has to reach the grandchildren by itself for the
        // final reading to match.
        root->ClearContent();
    }
    EXPECT_EQ(HeldUnderAnimatixTag(), before);
}

TEST(AnimatixObjectTest, AtlasesAndTheirEntriesAreCountedUnderTheAnimatixTag) {
    const uint64_t before = HeldUnderAnimatixTag();
    {
        Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> atlas(new CAnimatixAtlas());
        const uint64_t withRecord = HeldUnderAnimatixTag();
        // At least the record's size, not exactly: the allocator may count more than sizeof for
        // one block, and the constructor may allocate as well.
        EXPECT_GE(withRecord, before + sizeof(CAnimatixAtlas));
        atlas->entries.Set(String("arrow"), CAnimatixAtlas::CAtlasEntry());
        EXPECT_GT(HeldUnderAnimatixTag(), withRecord) << "the entry map";
    }
    EXPECT_EQ(HeldUnderAnimatixTag(), before);
}

// Clone must copy what was authored (id, lengths, sprite, curves, children) and leave out what
// playing changed. The source gets values unlike the defaults on both sides, so a field treated
// the wrong way shows up.
TEST(AnimatixObjectTest, CloneIsDeepKeepsIdsAndGivesNewKeys) {
    AnimatixObjectPtr source(new CAnimatixObject());
    source->id = String("root");
    // Length and base length differ, 6 against 4, so a copy that set one from the other would be
    // noticed.
    source->timelineLengthBase = 4.0f;
    source->timelineLength = 6.0f;
    source->sprite = String("arrow");
    source->EnsureCurve(AIX_CHANNEL_ALPHA)->AddNode(Vec2{0.0f, 1.0f});
    AnimatixObjectPtr child(new CAnimatixObject());
    source->AddChild(child.Get());
    child->EnsureCurve(AIX_CHANNEL_POSITION)->AddNode(Vec2{0.2f, 0.3f});

    // Play-time state stays with the source.
    source->localTime = 3.0f;
    source->loopCount = 2;
    source->atlas = new CAnimatixAtlas();
    source->window = new CUIWindow();
    source->playInfo.alpha = 0.5f;

    AnimatixObjectPtr copy(new CAnimatixObject());
    copy->Clone(*source);
    EXPECT_EQ(copy->localTime, 0.0f);
    EXPECT_EQ(copy->loopCount, 0);
    EXPECT_FALSE(copy->atlas);
    EXPECT_FALSE(copy->window);
    EXPECT_EQ(copy->playInfo.alpha, 1.0f);
    // The copy was not added to a tree, so it still has the -1 of an object without a key. Its
    // child does get a key, since Clone hangs that child below the copy.
    EXPECT_EQ(copy->key, -1);
    EXPECT_STREQ(copy->id.c_str(), "root");
    EXPECT_EQ(copy->timelineLength, 6.0f);
    EXPECT_EQ(copy->timelineLengthBase, 4.0f);
    EXPECT_STREQ(copy->sprite.c_str(), "arrow");
    ASSERT_TRUE(copy->curves[AIX_CHANNEL_ALPHA]);
    // Different addresses show a deep copy. With a shared curve, an edit to the copy would change
    // the source too.
    EXPECT_NE(copy->curves[AIX_CHANNEL_ALPHA].Get(), source->curves[AIX_CHANNEL_ALPHA].Get());
    EXPECT_EQ(copy->curves[AIX_CHANNEL_ALPHA]->nodes.Count(), 1u);
    ASSERT_EQ(copy->GetChildCount(), 1u);
    CAnimatixObject* copiedChild = copy->GetChildInOrder(0);
    // The child had no name, so its id was made from its key when it was added. Clone keeps that
    // id but assigns a new key, so a copied "#5" may sit on an object whose key is 9: the number
    // in an id is no way to find the key.
    EXPECT_EQ(copiedChild->id, child->id);
    EXPECT_NE(copiedChild->key, child->key);
    EXPECT_NE(copiedChild->curves[AIX_CHANNEL_POSITION].Get(), child->curves[AIX_CHANNEL_POSITION].Get());
    EXPECT_EQ(copiedChild->parent.Get(), copy.Get());
    // A copy of a child taken on its own keeps the child's place in its parent's order.
    AnimatixObjectPtr lone(new CAnimatixObject());
    lone->Clone(*child);
    EXPECT_EQ(lone->orderIndex, child->orderIndex);
    // The place is 0 and not the -1 of a new object, although lone has no parent.
    EXPECT_EQ(lone->orderIndex, 0);
    source->ClearContent();
    copy->ClearContent();
    lone->ClearContent();
}

// A channel copy keeps the target's own curve object and takes the keys; an empty source empties the channel.
TEST(AnimatixObjectTest, CopyCurveFillsTheOwnCurveOrEmptiesTheChannel) {
    AnimatixObjectPtr source(new CAnimatixObject());
    source->EnsureCurve(AIX_CHANNEL_ALPHA)->AddNode(Vec2{0.0f, 0.25f});
    source->EnsureCurve(AIX_CHANNEL_ALPHA)->AddNode(Vec2{1.0f, 0.75f});
    AnimatixObjectPtr target(new CAnimatixObject());
    // The address is kept to show that CopyCurve fills this same object, so a pointer to the curve
    // taken before the copy still points at the channel's curve afterwards.
    const CCurve2D* own = target->EnsureCurve(AIX_CHANNEL_ALPHA);
    target->EnsureCurve(AIX_CHANNEL_SPEED)->AddNode(Vec2{0.0f, 1.0f});

    target->CopyCurve(AIX_CHANNEL_ALPHA, source->curves[AIX_CHANNEL_ALPHA].Get());
    EXPECT_EQ(target->curves[AIX_CHANNEL_ALPHA].Get(), own);
    EXPECT_EQ(target->curves[AIX_CHANNEL_ALPHA]->nodes.Count(), 2u);
    // The source never made a speed curve, so null is passed here. The target's curve and its one
    // key must go.
    target->CopyCurve(AIX_CHANNEL_SPEED, source->curves[AIX_CHANNEL_SPEED].Get());
    EXPECT_FALSE(target->curves[AIX_CHANNEL_SPEED]);
    target->CopyCurve(AIX_CHANNEL_COUNT, source->curves[AIX_CHANNEL_ALPHA].Get());  // no such channel: ignored
    source->ClearContent();
    target->ClearContent();
}

// The object searched for is itself visible and its parent alone is hidden. The null result
// therefore shows that the search stops at the hidden parent and does not just test the object it
// would return.
TEST(AnimatixObjectTest, FindItemRecursiveSkipsHiddenBranchesOnlyWhenAsked) {
    AnimatixObjectPtr root(new CAnimatixObject());
    AnimatixObjectPtr hidden(new CAnimatixObject());
    AnimatixObjectPtr deep(new CAnimatixObject());
    hidden->visible = false;
    deep->id = String("deep");
    root->AddChild(hidden.Get());
    hidden->AddChild(deep.Get());
    EXPECT_EQ(root->FindItemRecursive(String("deep"), false), deep.Get());
    EXPECT_EQ(root->FindItemRecursive(String("deep"), true), nullptr);
    EXPECT_EQ(root->FindItemRecursive(String("none"), false), nullptr);
    root->ClearContent();
}

TEST(AnimatixObjectTest, EnsureCurveSamplesByXExceptAlongLengthChannels) {
    AnimatixObjectPtr o(new CAnimatixObject());
    for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
        CCurve2D* curve = o->EnsureCurve(c);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(o->EnsureCurve(c), curve) << "a second call keeps the curve";
        // Curves for these four channels are sampled along their length. A channel added to the
        // enum is expected to use x as time unless it is listed here too.
        const bool alongLength = c == AIX_CHANNEL_POSITION || c == AIX_CHANNEL_CLIPPING ||
                                 c == AIX_CHANNEL_UV_LEFT_TOP || c == AIX_CHANNEL_UV_RIGHT_BOTTOM;
        EXPECT_EQ(curve->useXAsTime, !alongLength) << GetAnimatixChannelId(c).c_str();
        EXPECT_EQ(curve->valueYMin, 0.0f);
        EXPECT_EQ(curve->valueYMax, 1.0f);
    }
    // The count is one past the last channel and gives null, so calls chained on the result need a
    // valid channel.
    EXPECT_EQ(o->EnsureCurve(AIX_CHANNEL_COUNT), nullptr);
}

TEST(AnimatixObjectTest, RelativeTimesVisibilityAndTheEnd) {
    AnimatixObjectPtr root(new CAnimatixObject());
    AnimatixObjectPtr child(new CAnimatixObject());
    root->AddChild(child.Get());
    root->timelineLength = -0.5f;
    child->timelineLength = -0.5f;
    child->timelineStart = -0.1f;
    EXPECT_EQ(root->GetEffectiveLength(), 10.0f);
    EXPECT_EQ(child->GetEffectiveLength(), 5.0f);
    EXPECT_EQ(child->GetEffectiveStart(), 1.0f);
    EXPECT_EQ(child->ResolveTime(-0.5f), 2.5f);
    EXPECT_EQ(root->ResolveTime(-0.5f), 0.0f);
    EXPECT_EQ(child->ResolveTime(3.0f), 3.0f);

    // The child runs from 1 to 1 + 5 = 6, so 0.5 lies before it and 6.5 after it.
    child->localTime = 0.5f;
    EXPECT_FALSE(child->IsVisible()) << "before its start";
    child->visibleBeforeStart = true;
    EXPECT_TRUE(child->IsVisible());
    child->localTime = 6.5f;
    EXPECT_FALSE(child->IsVisible()) << "after its end";
    EXPECT_TRUE(child->IsFinal());
    child->keepFinalVisible = 1;
    EXPECT_TRUE(child->IsVisible());
    // A child that was not selected stays hidden even though keepFinalVisible would still show it.
    child->playInfo.selected = false;
    EXPECT_FALSE(child->IsVisible());

    // Local time is still 6.5, past the end at 6, yet the object is not final until loopCount
    // reaches loopsRepeat.
    child->loop = true;
    child->loopsRepeat = 3;
    child->loopCount = 2;
    EXPECT_FALSE(child->IsFinal()) << "a looping object ends by its loop count alone";
    child->loopCount = 3;
    EXPECT_TRUE(child->IsFinal());
    root->ClearContent();
}

TEST(AnimatixObjectTest, VisibilityNeedsEveryCondition) {
    // Start 1, length 2, local time 2 unless a case says otherwise.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(CAnimatixObject&);
        bool visible;
    };
    // Each case starts from a visible object and changes as little as it can, so a failure points
    // at one condition. The end counts as inside: 1 + 2 = 3 still shows, 3.5 does not.
    const Case cases[] = {
        {"inside its timeline", [](CAnimatixObject&) {}, true},
        {"(a) before its start", [](CAnimatixObject& o) { o.localTime = 0.5f; }, false},
        {"(a) shown before its start",
         [](CAnimatixObject& o) {
             o.localTime = 0.5f;
             o.visibleBeforeStart = true;
         },
         true},
        {"(b) at its end", [](CAnimatixObject& o) { o.localTime = 3.0f; }, true},
        {"(b) after its end", [](CAnimatixObject& o) { o.localTime = 3.5f; }, false},
        {"(b) kept after its end",
         [](CAnimatixObject& o) {
             o.localTime = 3.5f;
             o.keepFinalVisible = 1;
         },
         true},
        {"(c) hidden", [](CAnimatixObject& o) { o.visible = false; }, false},
        {"(d) not the chosen child", [](CAnimatixObject& o) { o.playInfo.selected = false; }, false},
        {"(e) loops left",
         [](CAnimatixObject& o) {
             o.loopsRepeat = 3;
             o.loopCount = 2;
         },
         true},
        {"(e) loops done",
         [](CAnimatixObject& o) {
             // Local time 2 is still inside the span from 1 to 3, so it is the finished loop count
             // that hides the object.
             o.loopsRepeat = 3;
             o.loopCount = 3;
         },
         false},
        {"(e) loops done, kept",
         [](CAnimatixObject& o) {
             o.loopsRepeat = 3;
             o.loopCount = 3;
             o.keepFinalVisible = 1;
         },
         true},
    };
    for (const Case& c : cases) {
        AnimatixObjectPtr o(new CAnimatixObject());
        o->timelineStart = 1.0f;
        o->timelineLength = 2.0f;
        o->localTime = 2.0f;
        c.change(*o);
        EXPECT_EQ(o->IsVisible(), c.visible) << c.what;
    }
}

// The first tree is cleared before the second makes its child. A key that was handed back on
// clearing, or counted per tree, would therefore repeat and fail the last comparison.
TEST(AnimatixObjectTest, KeysNeverRepeatAcrossTrees) {
    AnimatixObjectPtr first(new CAnimatixObject());
    AnimatixObjectPtr second(new CAnimatixObject());
    const int32_t a = first->CreateChild(String())->key;
    first->ClearContent();
    const int32_t b = second->CreateChild(String())->key;
    EXPECT_GE(a, 0);
    EXPECT_GT(b, a) << "a later tree gets higher keys, never reused ones";
    second->ClearContent();
}

}  // namespace AnimatixObjectTestLocal
