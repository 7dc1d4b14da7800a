// The XML form of curves: what is written, in which order, and how loose input reads.
#include <gtest/gtest.h>

#include <string>

#include "anim/CurveClasses.h"

namespace {

// Pins the XML text form of curves from both sides: saved output is compared character by
// character, and loading is checked through the fields it leaves behind. Curve settings at their
// defaults are omitted on writing. Loading fails in two ways: a wrong root leaves the curve
// untouched, while a number beyond the float range leaves it empty with a higher version.
template <typename C>
using P = Ptr<C, PtrGuardianMultiThreadsUnsafe>;

// The string returned by ToString is a temporary that lives until the return statement has copied
// its characters, so c_str() stays valid long enough. A null node gives a readable marker instead
// of being dereferenced.
std::string Text(const CurveXMLNodePtr& e) { return e ? e->ToString().c_str() : "<null>"; }

TEST(CurveXMLTest, TheExample2DCurveWritesExactlyItsElements) {
    P<CCurve2D> c(new CCurve2D(true));
    c->valueYMax = 2.0f;
    c->AddNode(Vec2{0, 0}, false);
    c->AddNode(Vec2{1, 1}, false);
    c->nodes[0].bezier = true;
    c->nodes[0].outHandle = Vec2{0.25f, 0};
    c->nodes[1].inHandle = Vec2{-0.25f, 0};
    // An out-handle (bezier[1]) is written on the node that starts a bezier segment and an
    // in-handle (bezier[0]) on the node that ends it, so node 1 has one without being flagged
    // itself. value_y_min is left out at its default of 0.
    EXPECT_EQ(Text(c->SaveToXML("speed")),
              "<curve id=\"speed\" use_x_as_time=\"1\" value_y_max=\"2\">"
              "<node position=\"(0,0)\" bezier=\"1\" smooth=\"0\" bezier[1]=\"(0.25,0)\" />"
              "<node position=\"(1,1)\" bezier[0]=\"(-0.25,0)\" /></curve>");
}

TEST(CurveXMLTest, WritingRules) {
    // An empty curve with no id is a bare element and reloads with one more version.
    P<CCurve3D> empty(new CCurve3D(-1));
    const CurveXMLNodePtr bare = empty->SaveToXML("");
    EXPECT_EQ(Text(bare), "<curve />");
    const int32_t v = empty->version;
    EXPECT_TRUE(empty->LoadFromXML(bare));
    EXPECT_EQ(empty->version, v + 1);
    EXPECT_TRUE(empty->IsEmpty());

    P<CCurve2D> c(new CCurve2D(false));
    c->AddNode(Vec2{0.1234567f, 0.5f}, false);
    c->AddNode(Vec2{1, 0}, false);
    c->AddNode(Vec2{2, 0}, false);
    c->nodes[0].brk = true;
    c->nodes[0].bezier = true;  // break wins: only "break" is written...
    c->nodes[1].positionTime = 0.5f;
    c->nodes[2].position = 7.0f;  // ...and derived positions are not
    c->valueYMin = -1.0f;
    // Zero handles are still written, because node 0 keeps its bezier flag even where break hides
    // the attribute. Numbers are rounded to six significant digits: 0.1234567 becomes 0.123457.
    EXPECT_EQ(Text(c->SaveToXML("")),
              "<curve value_y_min=\"-1\">"
              "<node position=\"(0.123457,0.5)\" break=\"1\" bezier[1]=\"(0,0)\" />"
              "<node position=\"(1,0)\" position_time=\"0.5\" bezier[0]=\"(0,0)\" />"
              "<node position=\"(2,0)\" /></curve>");

    P<CCurve2D> back(new CCurve2D(false));
    ASSERT_TRUE(back->LoadFromString(c->SaveToXML("")->ToString()));
    ASSERT_EQ(back->nodes.Count(), 3u);
    EXPECT_FLOAT_EQ(back->nodes[0].value.x, 0.123457f);
    EXPECT_TRUE(back->nodes[0].brk);
    EXPECT_FALSE(back->nodes[0].bezier);
    EXPECT_EQ(back->nodes[1].positionTime, 0.5f);
    // A stored position_time also seeds position; without one, position comes back as -1, so the 7
    // set above does not survive.
    EXPECT_EQ(back->nodes[1].position, 0.5f);
    EXPECT_EQ(back->nodes[2].position, -1.0f);
    EXPECT_EQ(back->valueYMin, -1.0f);
    EXPECT_EQ(back->valueYMax, 1.0f);
}

TEST(CurveXMLTest, LooseInputReads) {
    P<CCurve3D> c(new CCurve3D(-1));
    ASSERT_TRUE(c->LoadFromString(
        "<curve use_x_as_time=\"false\">"
        "<key position=\"(9,9,9)\"/>"
        "<node position=\"( 1, -2e-3 ,3)\" break=\"\" bezier=\"yes\" smooth=\"0\" bezier[1]=\"(1,x,3)\"/>"
        "<node position=\"(4,5)\" position_time=\"abc\" bezier[0]=\"(1,2,3,4)\"/>"
        "</curve>"));
    // Flags are not parsed as words: "false", "yes" and even an empty value count as set, while
    // "0" clears.
    EXPECT_TRUE(c->useXAsTime);
    ASSERT_EQ(c->nodes.Count(), 2u) << "the \"key\" child is skipped";
    const auto& a = c->nodes[0];
    EXPECT_EQ(a.value.x, 1.0f);
    EXPECT_FLOAT_EQ(a.value.y, -2e-3f);
    EXPECT_EQ(a.value.z, 0.0f) << "a blank after a number ends the scan";
    EXPECT_TRUE(a.brk && a.bezier);
    EXPECT_FALSE(a.smooth);
    EXPECT_EQ(a.outHandle.x, 1.0f);
    // Reading stops at the first component that is not a number and the rest stay 0: (1,x,3) gives
    // (1,0,0).
    EXPECT_EQ(a.outHandle.y, 0.0f);
    EXPECT_EQ(a.outHandle.z, 0.0f);
    const auto& b = c->nodes[1];
    EXPECT_EQ(b.value.z, 0.0f);
    EXPECT_EQ(b.positionTime, 0.0f);
    EXPECT_EQ(b.inHandle.z, 3.0f);
    EXPECT_EQ(b.outHandle.x, 0.0f);

    // Exponent forms with two or three digits both read.
    P<CCurve2D> e(new CCurve2D(false));
    ASSERT_TRUE(e->LoadFromString("<curve><node position=\"(1e-005,2.5e+10)\"/></curve>"));
    EXPECT_FLOAT_EQ(e->nodes[0].value.x, 1e-5f);
    EXPECT_FLOAT_EQ(e->nodes[0].value.y, 2.5e10f);
}

TEST(CurveXMLTest, FailuresLeaveTheCurveAsItWas) {
    P<CCurve2D> c(new CCurve2D(false));
    c->AddNode(Vec2{1, 2}, false);
    const int32_t v = c->version;
    // The root name must match in full, so "curves" and the colour curve's root are refused, even
    // with a curve element inside. The refusal comes before any change, which is why node count
    // and version hold.
    for (const char* text : {"", "not xml", "<curve_color><curve id=\"color\"/></curve_color>", "<curves/>"}) {
        EXPECT_FALSE(c->LoadFromString(text)) << text;
    }
    EXPECT_FALSE(c->LoadFromXML(CurveXMLNodePtr()));
    EXPECT_EQ(c->nodes.Count(), 1u);
    EXPECT_EQ(c->version, v);
}

TEST(CurveXMLTest, NumbersBeyondTheFloatRangeRefuseTheCurve) {
    // Their infinity would be written as "1.#INF", which reads back as 1.
    for (const char* text :
         {"<curve><node position=\"(1e39,0)\"/></curve>", "<curve><node position=\"(0,-1e39)\"/></curve>",
          "<curve><node position=\"(0,0)\" position_time=\"1e300\"/></curve>",
          "<curve><node position=\"(0,0)\" bezier=\"1\" bezier[1]=\"(1e40,0)\"/></curve>",
          "<curve><node position=\"(0,0)\"/><node position=\"(1,1)\" bezier[0]=\"(0,9e99)\"/></curve>",
          "<curve value_y_max=\"4e38\"><node position=\"(0,0)\"/></curve>", "<curve value_y_min=\"-4e38\"/>"}) {
        // The starting node shows that this kind of failure also drops the old content, so a
        // caller cannot count on the earlier curve afterwards. 1e39 fits a double but exceeds the
        // largest float, about 3.4e38.
        P<CCurve2D> c(new CCurve2D(false));
        c->AddNode(Vec2{1, 2}, false);
        const int32_t v = c->version;
        EXPECT_FALSE(c->LoadFromString(text)) << text;
        EXPECT_TRUE(c->IsEmpty()) << text;
        EXPECT_GT(c->version, v) << text;
    }
    // A bad number in one child makes the whole colour curve fail.
    P<CCurveColor> colour(new CCurveColor());
    EXPECT_FALSE(colour->LoadFromString(
        "<curve_color><curve id=\"color\"><node position=\"(0,1,1e39,1)\"/></curve></curve_color>"));
    // The largest float and the smallest denormal still read, and come back as they were written.
    P<CCurve2D> edge(new CCurve2D(false));
    ASSERT_TRUE(edge->LoadFromString("<curve><node position=\"(3.4e38,1e-45)\"/></curve>"));
    EXPECT_EQ(edge->nodes[0].value.x, 3.4e38f);
    const std::string written = Text(edge->SaveToXML(""));
    P<CCurve2D> back(new CCurve2D(false));
    ASSERT_TRUE(back->LoadFromString(written.c_str()));
    // Texts are compared rather than floats, since writing rounds; a second pass must add no
    // further change.
    EXPECT_EQ(Text(back->SaveToXML("")), written);
}

TEST(CurveXMLTest, QuaternionsKeepTheirStoredOrder) {
    P<CCurveQuaternion> q(new CCurveQuaternion(-1));
    q->AddNode(Vec4{0.1f, 0.2f, 0.3f, 0.9f}, 2.0f);
    // The components come out in stored order and are not normalised: their squares add up to 0.95
    // here.
    EXPECT_EQ(Text(q->SaveToXML("")), "<curve><node position=\"(0.1,0.2,0.3,0.9)\" position_time=\"2\" /></curve>");
}

TEST(CurveXMLTest, ColourCurves) {
    P<CCurveColor> c(new CCurveColor());
    c->alpha->AddNode(Vec2{0, 1}, false);
    c->colour->AddNode(Vec4{0, 1, 0, 0});
    EXPECT_EQ(Text(c->SaveToXML("tint")),
              "<curve_color id=\"tint\">"
              "<curve id=\"alpha\" use_x_as_time=\"1\"><node position=\"(0,1)\" /></curve>"
              "<curve id=\"color\" use_x_as_time=\"1\"><node position=\"(0,1,0,0)\" /></curve>"
              "</curve_color>");

    // Only a colour child: alpha stays empty; both come back time-based.
    P<CCurveColor> d(new CCurveColor());
    // This node must vanish on loading, because the text below has no alpha child.
    d->alpha->AddNode(Vec2{5, 5}, false);
    const int32_t alphaVersion = d->alpha->version;
    // Ids match by exact case: "Color" is passed over, and the node comes from the "color" element
    // after it.
    ASSERT_TRUE(d->LoadFromString(
        "<curve_color><other/><curve id=\"Color\"/><curve id=\"color\"><node position=\"(0,1,1,1)\"/></curve>"
        "</curve_color>"));
    EXPECT_TRUE(d->alpha->IsEmpty());
    EXPECT_EQ(d->colour->nodes.Count(), 1u);
    EXPECT_TRUE(d->alpha->useXAsTime);
    EXPECT_TRUE(d->colour->useXAsTime);
    EXPECT_EQ(d->alpha->version, alphaVersion + 1) << "cleared, flag already set";

    EXPECT_FALSE(d->LoadFromString("<curve><node position=\"(0,1)\"/></curve>"));
    EXPECT_EQ(d->colour->nodes.Count(), 1u);
}

}  // namespace
