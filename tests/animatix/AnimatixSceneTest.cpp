// The ".aix" scene format: every key present and absent, curve channels, rejected files, and the writer's round trip.
#include <gtest/gtest.h>

#include <string>

#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"

namespace AnimatixSceneTestLocal {

// Checks the scene reader and writer against each other through text held in memory. Read parses a
// string under a fixed source name, and Write turns a tree back into text and reports a failure to
// the running test. The first tests pin what the reader makes of absent, odd and malformed input;
// the later ones build trees in code, write them, and compare the text or the tree read back. The
// writer must refuse any value the reader would alter, so a reader rule pinned early often
// explains a writer case further down.
AnimatixObjectPtr Read(const std::string& text) { return ReadAnimatixText(String(text.c_str()), String("scene.aix")); }

TEST(AnimatixSceneTest, AnEmptyElementGivesTheAbsentValues) {
    AnimatixObjectPtr o = Read("<animatix />");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->timelineLength, 0.0f) << "an absent length is 0, not the new object's 10";
    EXPECT_EQ(o->timelineLengthBase, 0.0f);
    EXPECT_TRUE(o->visible);
    EXPECT_TRUE(o->spriteRender);
    EXPECT_TRUE(o->rotationRelativeToAnchor);
    EXPECT_EQ(o->intensityPower, 1.0f);
    EXPECT_STREQ(o->anchorHorizontal.c_str(), "center");
    EXPECT_STREQ(o->anchorVertical.c_str(), "middle");
    EXPECT_EQ(o->startColor, 0xFFFFFFFFu);
    EXPECT_EQ(o->endColor, 0xFFFFFFFFu);
    EXPECT_EQ(o->baseSize.x, 1.0f);
    EXPECT_EQ(o->baseSize.y, 1.0f);
    EXPECT_EQ(o->linkSizeFactor, 1.0f);
    EXPECT_EQ(o->sound1Delay, -1.0f);
    EXPECT_STREQ(o->source.c_str(), "scene.aix");
}

TEST(AnimatixSceneTest, AttributeValuesFollowTheirKinds) {
    struct Case {
        const char* attributes;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        bool (*check)(const CAnimatixObject&);
    };
    // Flags fall back to their own default on unrecognised text: visible is on by default, so "no"
    // and "" leave it on and "0" clears it, while timeline_loop_start_random stays off for "true"
    // and needs "1". Colours differ too: six digits gain a full alpha, and "80ff0000" in color[1]
    // becomes 0xFFFF0000 because its alpha is forced opaque, yet desaturation_color keeps the 80.
    // A link factor counts only when its flag is also set.
    const Case cases[] = {
        {"visible=\"no\"", [](const CAnimatixObject& o) { return o.visible && o.visibleLoaded; }},
        {"visible=\"\"", [](const CAnimatixObject& o) { return o.visible; }},
        {"visible=\"0\"", [](const CAnimatixObject& o) { return !o.visible && !o.visibleLoaded; }},
        {"timeline_loop_start_random=\"true\"", [](const CAnimatixObject& o) { return !o.loopStartRandom; }},
        {"timeline_loop_start_random=\"1\"", [](const CAnimatixObject& o) { return o.loopStartRandom; }},
        {"color[0]=\"ff0000\"", [](const CAnimatixObject& o) { return o.startColor == 0xFFFF0000u; }},
        {"color[1]=\"80ff0000\"", [](const CAnimatixObject& o) { return o.endColor == 0xFFFF0000u; }},
        {"desaturation_color=\"80ff0000\"",
         [](const CAnimatixObject& o) { return o.desaturationColor == 0x80FF0000u; }},
        {"color[0]=\"zz\" base_size=\"2,3\" timeline_loop_start_random_pos=\"(1;2)\"",
         [](const CAnimatixObject& o) {
             // Malformed values leave the defaults: "zz" is not hex, "2,3" lacks its parentheses,
             // and "(1;2)" has no comma.
             return o.startColor == 0xFFFFFFFFu && o.baseSize.x == 1.0f && o.loopStartRandomRange.y == -1.0f;
         }},
        {"sprite=\"hud/icons/arrow.dds\" sprite_base_mask=\"hud/icons/arrow.dds\"",
         [](const CAnimatixObject& o) {
             // sprite loses its folders and extension, while sprite_base_mask keeps the full path.
             return std::string(o.sprite.c_str()) == "arrow" &&
                    std::string(o.spriteBaseMask.c_str()) == "hud/icons/arrow.dds";
         }},
        {"sprite=\"hud\\icons\\arrow.dds\" sprite_mask=\"a/b.c.d\"",
         [](const CAnimatixObject& o) {
             // Both slash styles separate folders, and only the last extension is cut, so
             // "a/b.c.d" becomes "b.c".
             return std::string(o.sprite.c_str()) == "arrow" && std::string(o.spriteMask.c_str()) == "b.c";
         }},
        {"link_uv_right_bottom_to_size=\"1\"", [](const CAnimatixObject& o) { return o.linkSizeFactor == 0.0f; }},
        {"link_uv_right_bottom_to_size_factor=\"3\"",
         [](const CAnimatixObject& o) { return o.linkSizeFactor == 1.0f; }},
        {"link_uv_right_bottom_to_left_top_factor=\"(2,3)\"",
         [](const CAnimatixObject& o) { return o.linkFactor.x == 0.0f && o.linkFactor.y == 0.0f; }},
        {"link_uv_right_bottom_to_left_top=\"1\" link_uv_right_bottom_to_left_top_factor=\"( 2, 3)\"",
         [](const CAnimatixObject& o) { return o.linkFactor.x == 2.0f && o.linkFactor.y == 3.0f; }},
        {"timeline_reversed=\"1\"", [](const CAnimatixObject& o) { return !o.reversed; }},
        {"timeline_reversedp=\"1\"", [](const CAnimatixObject& o) { return o.reversed && o.reversedLoaded; }},
        {"timeline_start=\" -0.5x\" timeline_length=\"abc\" timeline_loops_repeat=\"3.7\"",
         [](const CAnimatixObject& o) {
             // Number parsing skips leading blanks and stops at the first bad character: " -0.5x"
             // gives -0.5, "abc" gives 0, and the integer key cuts 3.7 to 3.
             return o.timelineStart == -0.5f && o.timelineStartLoaded == -0.5f && o.timelineLength == 0.0f &&
                    o.loopsRepeat == 3;
         }},
        {"sound1_delta=\"0.25\" distortion_frequency=\"2\" atlas=\"hud.tai\" unknown=\"7\"",
         [](const CAnimatixObject& o) {
             // The key sound1_delta feeds the field sound1Delay, and an unknown attribute is
             // ignored rather than refused.
             return o.sound1Delay == 0.25f && o.distortionFrequency == 2.0f &&
                    std::string(o.atlasName.c_str()) == "hud.tai";
         }},
        {"anchor_horizontal=\"left\" base_position_vertical=\"\"",
         [](const CAnimatixObject& o) {
             return std::string(o.anchorHorizontal.c_str()) == "left" && o.basePositionVertical.IsEmpty();
         }},
    };
    for (const Case& c : cases) {
        AnimatixObjectPtr o = Read(std::string("<animatix ") + c.attributes + " />");
        ASSERT_TRUE(o) << c.attributes;
        EXPECT_TRUE(c.check(*o)) << c.attributes;
    }
}

TEST(AnimatixSceneTest, AtlasIsEmptyWhileAtlasesAreOff) {
    // The console variable is shared by the whole process, so it is restored before the ASSERT,
    // which could leave the test early.
    const int32_t saved = a_atlas_enabled.intValue;
    a_atlas_enabled.SetInt(0);
    AnimatixObjectPtr o = Read("<animatix atlas=\"hud.tai\" />");
    a_atlas_enabled.SetInt(saved);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->atlasName.IsEmpty());
}

TEST(AnimatixSceneTest, CurveChannelsAndChildren) {
    // The two alpha elements list three nodes in total, but the curve must end with 2, so the
    // second element does not simply append to the first. A lone (0.5,0.5) key drops the position
    // curve, while (0.5,0.6) is enough to keep uv_left_top.
    AnimatixObjectPtr o = Read(
        "<animatix id=\"root\">"
        "<curve id=\"position\"><node position=\"(0.5,0.5)\" /></curve>"
        "<curve id=\"uv_left_top\"><node position=\"(0.5,0.6)\" /></curve>"
        "<curve id=\"alpha\" use_x_as_time=\"1\"><node position=\"(0,1)\" /></curve>"
        "<curve id=\"alpha\" use_x_as_time=\"1\"><node position=\"(0,0)\" /><node position=\"(1,1)\" /></curve>"
        "<object id=\"a\" /><object><object id=\"deep\" /></object></animatix>");
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->curves[AIX_CHANNEL_POSITION]) << "a single neutral key is dropped";
    ASSERT_TRUE(o->curves[AIX_CHANNEL_UV_LEFT_TOP]);
    ASSERT_TRUE(o->curves[AIX_CHANNEL_ALPHA]);
    EXPECT_EQ(o->curves[AIX_CHANNEL_ALPHA]->nodes.Count(), 2u) << "a second element reads into the same curve";
    ASSERT_EQ(o->GetChildCount(), 2u);
    EXPECT_STREQ(o->GetChildInOrder(0)->id.c_str(), "a");
    CAnimatixObject* unnamed = o->GetChildInOrder(1);
    // An object without an id is named after its key, so the number is taken from the object
    // instead of being fixed here.
    EXPECT_EQ(unnamed->id, String(String::Format("#%d", int(unnamed->key))));
    // Only the root carries the source name given to the reader.
    EXPECT_TRUE(unnamed->source.IsEmpty());
    EXPECT_NE(o->FindItemRecursive(String("deep"), true), nullptr);
    o->ClearContent();
}

TEST(AnimatixSceneTest, RejectedFiles) {
    // In order: no text, an unterminated tag, a channel id in the wrong case, a curve with no id,
    // an element name in the wrong case, and an unknown element one level down. One bad element
    // anywhere refuses the whole scene.
    const char* bad[] = {
        "",
        "<animatix",
        "<animatix><curve id=\"Position\" /></animatix>",
        "<animatix><curve /></animatix>",
        "<animatix><Object /></animatix>",
        "<animatix><object><sprite /></object></animatix>",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(Read(text)) << text;
    }
    // Nesting is bounded: every tree walk recurses.
    std::string deep;
    // 300 levels must fail and 200 must pass, so the limit may move between the two without
    // breaking this test. The outermost element here is an object, which the reader also accepts
    // as a root.
    for (int i = 0; i < 300; ++i) deep += "<object>";
    for (int i = 0; i < 300; ++i) deep += "</object>";
    EXPECT_FALSE(Read(deep));
    std::string fine;
    for (int i = 0; i < 200; ++i) fine += "<object>";
    for (int i = 0; i < 200; ++i) fine += "</object>";
    AnimatixObjectPtr ok = Read(fine);
    ASSERT_TRUE(ok);
    ok->ClearContent();
}

// A tree with every key and channel off its default.
AnimatixObjectPtr MakeFullTree() {
    AnimatixObjectPtr root(new CAnimatixObject());
    CAnimatixObject& o = *root;
    // The ampersand and angle brackets must be escaped in the XML and come back unchanged.
    o.id = String("root & <main>");
    o.timelineStart = o.timelineStartLoaded = 0.1f;
    o.timelineLength = o.timelineLengthBase = -0.5f;
    o.loop = true;
    o.loopsRepeat = 3;
    o.loopStartRandom = o.loopStartRandomEvery = true;
    o.loopStartRandomRange = Vec2{0.25f, 0.75f};
    // Both fields are filled from the single key timeline_reversedp, so they are set together.
    o.reversed = o.reversedLoaded = true;
    o.keepFinalVisible = 1;
    o.visibleBeforeStart = true;
    o.visible = o.visibleLoaded = false;
    o.randomChildVisible = true;
    o.baseSizeType = 1;
    o.basePositionType = 2;
    o.basePositionHorizontal = String("left");
    o.basePositionVertical = String("top");
    // 1e-7 would turn into 0 if the writer used a fixed six decimals.
    o.baseSize = Vec2{0.3f, 1e-7f};
    o.depth = 2.5f;
    o.depthBorder = true;
    o.atlasName = String("hud/atlas.tai");
    // Given without folder or extension, since the reader strips both and the writer refuses a
    // name that would change.
    o.sprite = String("arrow");
    o.spriteMask = String("mask");
    o.spriteRefraction = String("refr");
    o.spriteBaseMask = String("hud/base.dds");
    o.spriteKeepAspect = String("x_mask");
    o.spriteRender = false;
    o.spriteRandomPool = 4;
    o.spriteRandomRepeat = o.spriteRandomDifferent = o.spriteFromParent = true;
    o.sound0 = String("ui/click");
    o.sound1 = String("ui/\"quote\"");
    o.sound0Delay = -0.25f;
    // One third has no exact short decimal form, so the exact comparison later needs enough digits
    // in the text.
    o.sound1Delay = 1.0f / 3.0f;
    o.externalAnimatix = String("inner.aix");
    o.externalForceStart = String("go");
    o.externalRandomPool = 2;
    o.externalRandomRepeat = true;
    // Start and end colours need an alpha of FF because the reader forces it; the desaturation
    // colour may hold any alpha, here 0.
    o.startColor = 0xFF102030u;
    o.endColor = 0xFFABCDEFu;
    o.colorFromParent = o.alphaAbsolute = true;
    o.intensityPower = 2.0f;
    o.desaturationColor = 0x00000000u;
    o.anchorHorizontal = String("right");
    o.anchorVertical = String("bottom");
    o.clipToParent = o.fitToParent = o.clipChildren = true;
    o.rotationRelativeToAnchor = false;
    o.rotationUseSpeed = o.scaleTwoDimensions = true;
    o.refractionScale = 0.125f;
    o.uvMask = true;
    o.linkUVRightBottomToLeftTop = true;
    o.linkFactor = Vec2{0.0f, 0.0f};
    o.linkUVRightBottomToSize = true;
    // With the flag set and no factor the reader gives 0, so this 1 survives only if the writer
    // puts it out explicitly.
    o.linkSizeFactor = 1.0f;
    o.enablePostProcess = true;
    o.distortionAmplitude = 0.5f;
    o.distortionAnimationSpeed = 3.0f;
    o.distortionFrequency = 4.0f;
    for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
        CCurve2D* curve = o.EnsureCurve(c);
        // The first height depends on the channel, so swapped channels show up as a difference.
        // Two nodes also keep the curve clear of the rule that drops a single neutral key.
        curve->AddNode(Vec2{0.0f, 0.1f * float(c)});
        curve->AddNode(Vec2{1.0f, 0.7f});
    }
    AnimatixObjectPtr named(new CAnimatixObject());
    named->id = String("child");
    o.AddChild(named.Get());
    AnimatixObjectPtr generated(new CAnimatixObject());
    o.AddChild(generated.Get());
    // The temporary pointer dies at the end of this statement, so the code relies on AddChild
    // holding its own reference.
    generated->AddChild(AnimatixObjectPtr(new CAnimatixObject()).Get());
    return root;
}

std::string Write(const CAnimatixObject& o) {
    String text;
    String error;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(WriteAnimatixText(o, text, error)) << error.c_str();
    return text.c_str();
}

TEST(AnimatixSceneTest, WrittenTreesReadBackFieldByField) {
    AnimatixObjectPtr tree = MakeFullTree();
    const std::string first = Write(*tree);
    AnimatixObjectPtr back = Read(first);
    ASSERT_TRUE(back) << first;
    // Field by field through a second writing (curves by their XML), with the generated ids reading alike.
    EXPECT_EQ(Write(*back), first);
    // Equal texts alone would miss a field the writer leaves out both times, so values that are
    // easily lost are compared directly with what MakeFullTree set.
    EXPECT_EQ(back->startColor, 0xFF102030u);
    EXPECT_EQ(back->desaturationColor, 0u);
    EXPECT_EQ(back->sound1Delay, 1.0f / 3.0f);
    EXPECT_EQ(back->baseSize.y, 1e-7f);
    EXPECT_STREQ(back->id.c_str(), "root & <main>");
    EXPECT_STREQ(back->sound1.c_str(), "ui/\"quote\"");
    EXPECT_EQ(back->linkSizeFactor, 1.0f);
    EXPECT_TRUE(back->linkUVRightBottomToLeftTop);
    for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
        ASSERT_TRUE(back->curves[c]) << GetAnimatixChannelId(c).c_str();
        // Compared with the original tree's curves, not with the first text, so a loss in writing
        // cannot hide.
        EXPECT_EQ(std::string(back->curves[c]->SaveToXML(String())->ToString().c_str()),
                  std::string(tree->curves[c]->SaveToXML(String())->ToString().c_str()));
    }
    ASSERT_EQ(back->GetChildCount(), 2u);
    EXPECT_STREQ(back->GetChildInOrder(0)->id.c_str(), "child");
    EXPECT_EQ(back->GetChildInOrder(1)->GetChildCount(), 1u);
    tree->ClearContent();
    back->ClearContent();
}

TEST(AnimatixSceneTest, ACurveNumberBeyondTheFloatRangeRefusesTheScene) {
    // Read as infinity it was written as "1.#INF" and read back as 1: the saved scene changed on reload.
    EXPECT_FALSE(Read("<animatix><curve id=\"alpha\"><node position=\"(0,1e39)\" /></curve></animatix>"));
    // The same limit holds for another attribute, a negative number and a nested object: 1e39
    // exceeds the largest float, about 3.4e38, and one such value in a child refuses the whole
    // scene.
    EXPECT_FALSE(
        Read("<animatix><object><curve id=\"scale\"><node position=\"(0,1)\" position_time=\"-1e39\" />"
             "</curve></object></animatix>"));
}

TEST(AnimatixSceneTest, WriterForm) {
    AnimatixObjectPtr o(new CAnimatixObject());
    // Only the base length is changed, and the text shows 2, so the writer takes
    // timelineLengthBase and not timelineLength. The untouched child still writes its 10, because
    // an absent length would read back as 0.
    o->timelineLengthBase = 2.0f;
    // The expected text has use_x_as_time although this test never sets it. Unlike a neutral
    // position key, this single alpha key is written out.
    o->EnsureCurve(AIX_CHANNEL_ALPHA)->AddNode(Vec2{0.0f, 1.0f});
    o->AddChild(AnimatixObjectPtr(new CAnimatixObject()).Get());
    EXPECT_EQ(Write(*o),
              "<animatix timeline_length=\"2\">\n"
              "  <curve id=\"alpha\" use_x_as_time=\"1\">\n"
              "    <node position=\"(0,1)\" />\n"
              "  </curve>\n"
              "  <object timeline_length=\"10\" />\n"
              "</animatix>\n");
    o->ClearContent();
}

TEST(AnimatixSceneTest, ValuesTheReaderCannotGiveBackFailTheWrite) {
    // spoil breaks one value in an otherwise valid object, and key is the name the error must
    // mention.
    struct Case {
        void (*spoil)(CAnimatixObject&);
        const char* key;
    };
    // The reader would cut "hud/arrow" to "arrow" and raise the alpha of either colour to FF, and
    // it refuses curve numbers beyond the float range. Dividing by zero yields infinity here.
    const Case cases[] = {
        {[](CAnimatixObject& o) { o.sprite = String("hud/arrow"); }, "sprite"},
        {[](CAnimatixObject& o) { o.startColor = 0x80FF0000u; }, "color[0]"},
        {[](CAnimatixObject& o) { o.endColor = 0x00FF0000u; }, "color[1]"},
        {[](CAnimatixObject& o) { o.depth = 1.0f / 0.0f; }, "depth"},
        {[](CAnimatixObject& o) {
             // The reader drops a position curve whose only key is (0.5,0.5), so writing it would
             // lose the curve.
             o.EnsureCurve(AIX_CHANNEL_POSITION)->AddNode(Vec2{0.5f, 0.5f});
         },
         "position"},
        {[](CAnimatixObject& o) {
             o.EnsureCurve(AIX_CHANNEL_ALPHA)->AddNode(Vec2{0.0f, 1.0f / 0.0f});
         },
         "alpha"},
        {[](CAnimatixObject& o) { o.EnsureCurve(AIX_CHANNEL_ALPHA)->valueYMax = -1.0f / 0.0f; }, "alpha"},
    };
    for (const Case& c : cases) {
        AnimatixObjectPtr root(new CAnimatixObject());
        AnimatixObjectPtr child(new CAnimatixObject());
        child->id = String("item");
        root->AddChild(child.Get());
        // The damage goes into the child, so the writer has to descend to find it and the message
        // must name "item" rather than the root.
        c.spoil(*child);
        String text;
        String error;
        EXPECT_FALSE(WriteAnimatixText(*root, text, error)) << c.key;
        // A failed write leaves no partial text, even though the root itself was valid.
        EXPECT_TRUE(text.IsEmpty());
        const std::string message = error.c_str();
        EXPECT_NE(message.find("item"), std::string::npos) << message;
        EXPECT_NE(message.find(c.key), std::string::npos) << message;
        root->ClearContent();
    }
}

}  // namespace AnimatixSceneTestLocal
