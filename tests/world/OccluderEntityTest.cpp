// CEntityOccluder and the scene's occluder slots: building polygons, registering, releasing and switching them.
#include <gtest/gtest.h>

#include "console/Commands.h"
#include "world/World.h"
#include "world/entities/EntityOccluder.h"

namespace OccluderEntityTestLocal {

// Each test builds occluder polygons on entities in a fresh world and follows them into the
// visibility scene. Corners are first collected in the entity; Rebuild then registers them in
// scene slots and refreshes the face tree, whose per-face flags decide what occludes. Clear gives
// the slots back but leaves the tree as it was until the next rebuild, so slot counts and face
// counts can differ in between. The fixture also points the global world and hierarchy at the
// test's own world.
class OccluderEntityTest : public ::testing::Test {
protected:
    OccluderEntityTest() : world(new CWorld()) {
        // The earlier world is kept so that the destructor can put it back; the hierarchy pointer
        // is set to null there instead.
        previous = g_world;
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
    }
    ~OccluderEntityTest() override {
        // The deletion comes before the globals change, so they still name this world while its
        // destructor runs.
        delete world;
        g_world = previous;
        g_worldHierarchy = nullptr;
    }
    CVisibilityScene& Scene() { return world->m_visibility; }
    // A square of side 2 at height z under the name, rebuilt.
    CEntityOccluder* Square(float z, const char* name) {
        CEntityOccluder* occluder = CEntityOccluder::CreateOccluder();
        // AddConvex returns the polygon's index, which the AddVertex calls need to reach it.
        const int32_t convex = occluder->AddConvex();
        occluder->AddVertex(convex, 0, 0, z, 0);
        occluder->AddVertex(convex, 2, 0, z, 0);
        occluder->AddVertex(convex, 2, 2, z, 0);
        occluder->AddVertex(convex, 0, 2, z, 0);
        occluder->Rebuild(name);
        return occluder;
    }
    uint32_t ActiveFaces() {
        uint32_t n = 0;
        // The flags are integers, so any nonzero value counts as one active face.
        for (int32_t a : Scene().OccluderTree().faceActive) n += a != 0;
        return n;
    }
    CWorld* world;
    CWorld* previous = nullptr;
};

TEST_F(OccluderEntityTest, PolygonsAreBuiltCornerByCorner) {
    CEntityOccluder* occluder = CEntityOccluder::CreateOccluder();
    EXPECT_TRUE(occluder->IsInWorld());
    EXPECT_EQ(occluder->GetTypeBits(), ENTITY_OCCLUDER);
    EXPECT_TRUE(occluder->GetName().IsEmpty());
    EXPECT_EQ(occluder->AddConvex(), 0);
    EXPECT_EQ(occluder->AddConvex(), 1);
    // The return value is the corner's index within its own polygon, so polygon 1 starts at 0
    // although polygon 0 is still empty.
    EXPECT_EQ(occluder->AddVertex(1, 1, 2, 3, 7), 0);
    EXPECT_EQ(occluder->AddVertex(1, 4, 5, 6, 7), 1);
    EXPECT_EQ(occluder->AddVertex(1, 7, 8, 9, 7), 2);
    EXPECT_EQ(occluder->GetConvex(1).edgeFlags, 0u);  // the flag argument has no effect
    EXPECT_TRUE(occluder->ClearConvex(1));
    // Clearing a polygon removes its corners but keeps its index valid, so numbering starts at 0
    // again.
    EXPECT_EQ(occluder->AddVertex(1, 9, 9, 9, 0), 0);
    EXPECT_EQ(occluder->GetConvex(1).points[0].x, 9.0f);
    EXPECT_EQ(occluder->GetConvex(1).count, 1u);
}

TEST_F(OccluderEntityTest, BadIndicesAndTheSeventeenthCornerAreRefused) {
    CEntityOccluder* occluder = CEntityOccluder::CreateOccluder();
    EXPECT_EQ(occluder->AddVertex(0, 1, 1, 1, 0), -1);
    occluder->AddConvex();
    EXPECT_EQ(occluder->AddVertex(-1, 1, 1, 1, 0), -1);
    // With one polygon added, index 1 is just past the end.
    EXPECT_EQ(occluder->AddVertex(1, 1, 1, 1, 0), -1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(occluder->AddVertex(0, float(i), 0, 0, 0), i);
    }
    EXPECT_EQ(occluder->AddVertex(0, 99, 0, 0, 0), -1);
    EXPECT_EQ(occluder->GetConvex(0).count, 16u);
    // The result is true even for an index that does not exist, so it cannot tell a caller whether
    // anything was cleared; the count of 16 below shows that nothing was.
    EXPECT_TRUE(occluder->ClearConvex(5));
    EXPECT_TRUE(occluder->ClearConvex(-1));
    EXPECT_EQ(occluder->GetConvex(0).count, 16u);
}

TEST_F(OccluderEntityTest, RebuildRegistersEveryPolygonAndDropsShortOnesFromTheTree) {
    CEntityOccluder* occluder = CEntityOccluder::CreateOccluder();
    const int32_t square = occluder->AddConvex();
    // Together with the next corner this makes the triangle (0,0), (1,0), (1,1). It gives a face,
    // while the two-corner polygon after it gives none.
    for (float x : {0.0f, 1.0f}) occluder->AddVertex(square, x, 0, 0, 0);
    occluder->AddVertex(square, 1, 1, 0, 0);
    const int32_t line = occluder->AddConvex();
    occluder->AddVertex(line, 0, 0, 5, 0);
    occluder->AddVertex(line, 1, 0, 5, 0);
    occluder->Rebuild("pair");
    EXPECT_EQ(occluder->GetName(), String("pair"));
    ASSERT_EQ(occluder->GetSlotCount(), 2u);
    // Both polygons take a slot, including the one too short for a face, so slot numbers are not
    // face numbers.
    EXPECT_EQ(Scene().GetOccluderSlotCount(), 2u);
    EXPECT_EQ(Scene().GetOccluderName(1), String("pair"));
    EXPECT_EQ(Scene().OccluderTree().GetFaceCount(), 1u);
    // A second Rebuild registers them again.
    occluder->Rebuild("pair");
    // Rebuild does not release what it registered before: 2 + 2 slots and 1 + 1 faces. A caller
    // that wants to replace its polygons has to call Clear first.
    EXPECT_EQ(occluder->GetSlotCount(), 4u);
    EXPECT_EQ(Scene().GetOccluderSlotCount(), 4u);
    EXPECT_EQ(Scene().OccluderTree().GetFaceCount(), 2u);
    occluder->Rebuild(nullptr);
    EXPECT_TRUE(occluder->GetName().IsEmpty());
}

TEST_F(OccluderEntityTest, ClearReleasesTheSlotsForTheNextRebuildLastFirst) {
    CEntityOccluder* occluder = Square(0, "a");
    const int32_t extra = occluder->AddConvex();
    for (float x : {5.0f, 6.0f}) occluder->AddVertex(extra, x, 0, 0, 0);
    occluder->AddVertex(extra, 6, 1, 0, 0);
    occluder->Clear();  // the square's slot 0, never rebuilt with the triangle
    EXPECT_EQ(occluder->GetConvexCount(), 0u);
    EXPECT_EQ(occluder->GetSlotCount(), 0u);
    EXPECT_EQ(Scene().OccluderTree().GetFaceCount(), 1u);  // no rebuild yet
    CEntityOccluder* other = Square(3, "b");
    EXPECT_EQ(other->GetSlot(0), 0);  // the freed slot
    // Two slots freed in order 1, 2 are handed out 2 then 1.
    occluder = CEntityOccluder::CreateOccluder();
    // The occluder is captured by reference, so each call fills and rebuilds the one the variable
    // holds at that time. A call registers two triangles, hence two slots.
    auto triangles = [&](float z) {
        for (int i = 0; i < 2; ++i) {
            const int32_t c = occluder->AddConvex();
            for (float x : {0.0f, 1.0f}) occluder->AddVertex(c, x, float(i), z, 0);
            occluder->AddVertex(c, 1, float(i) + 1, z, 0);
        }
        occluder->Rebuild("c");
    };
    triangles(6);
    ASSERT_EQ(occluder->GetSlotCount(), 2u);
    // Slot 0 is held by "b", so the two triangles extend the list with 1 and 2.
    EXPECT_EQ(occluder->GetSlot(0), 1);
    EXPECT_EQ(occluder->GetSlot(1), 2);
    occluder->Clear();
    triangles(12);
    ASSERT_EQ(occluder->GetSlotCount(), 2u);
    // Freed slots are reused last in, first out, so the first polygon gets 2. The total stays at 3
    // because no slot had to be added.
    EXPECT_EQ(occluder->GetSlot(0), 2);
    EXPECT_EQ(occluder->GetSlot(1), 1);
    EXPECT_EQ(Scene().GetOccluderSlotCount(), 3u);
}

TEST_F(OccluderEntityTest, AClearedOccluderNoLongerOccludesAfterARebuild) {
    CEntityOccluder* gone = Square(0, "gone");
    Square(5, "kept");
    gone->Clear();
    Square(9, "later");
    // The freed slot was reused by "later"; free it again without reuse and rebuild.
    EXPECT_EQ(Scene().OccluderTree().GetFaceCount(), 2u);
    CEntityOccluder* third = Square(12, "third");
    third->Clear();
    // Clear alone does not touch the tree, so the rebuild is needed before the face of "third"
    // disappears.
    Scene().RebuildOccluders();
    EXPECT_EQ(Scene().OccluderTree().GetFaceCount(), 2u);
    for (uint32_t i = 0; i < Scene().OccluderTree().GetFaceCount(); ++i) {
        EXPECT_NE(Scene().OccluderTree().faceNames[i], String("third"));
        EXPECT_NE(Scene().OccluderTree().faceNames[i], String("gone"));
    }
}

TEST_F(OccluderEntityTest, SwitchingByNameReachesEveryOccluderOfThatName) {
    CEntityOccluder* a = Square(0, "door");
    Square(5, "door");
    Square(9, "wall");
    EXPECT_EQ(ActiveFaces(), 3u);
    // The call on one entity works through its name: both "door" faces go off and 3 - 2 = 1 stays
    // on.
    a->SetActive(false);
    EXPECT_EQ(ActiveFaces(), 1u);
    // Any rebuild makes every occluder active again.
    Square(20, "window");
    EXPECT_EQ(ActiveFaces(), 4u);
}

TEST_F(OccluderEntityTest, MovingTheEntityLeavesItsPolygons) {
    CEntityOccluder* occluder = Square(4, "fixed");
    occluder->SetPosition({100, 100, 100});
    EXPECT_EQ(Scene().GetOccluderSlot(0).points[1].x, 2.0f);
    EXPECT_EQ(Scene().OccluderTree().mesh.vertices[0].z, 4.0f);
    // Corners are registered as they were given, without the entity's position; otherwise the new
    // slot would hold x = 102 instead of 2.
    occluder->Rebuild("fixed");
    EXPECT_EQ(Scene().GetOccluderSlot(1).points[1].x, 2.0f);
}

TEST_F(OccluderEntityTest, TheConsoleCommandSwitchesByNameAndAlwaysSucceeds) {
    Square(0, "door");
    // Runs one command line given as words and hands back its success flag, with the text of the
    // result in message.
    auto call = [](std::initializer_list<const char*> words, std::string& message) {
        TCommandWords list;
        for (const char* w : words) list.Add(String(w));
        TConstKeyPair<String, String> result;
        const bool ok = CCommands::Call(list, result);
        message = result.value.c_str();
        return ok;
    };
    std::string message;
    EXPECT_TRUE(call({"v_activate_occluder", "door", "0"}, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(ActiveFaces(), 0u);
    EXPECT_TRUE(call({"v_activate_occluder", "door", "yes"}, message));
    EXPECT_EQ(ActiveFaces(), 1u);
    // "00" does not count as "0": the face stays on, so the argument is not judged by its numeric
    // value.
    EXPECT_TRUE(call({"v_activate_occluder", "door", "00"}, message));
    EXPECT_EQ(ActiveFaces(), 1u);
    EXPECT_TRUE(call({"v_activate_occluder", "nowhere", "0"}, message));
    EXPECT_EQ(message, "");
    // Without the state word the call still returns true, but the message is the command's name
    // and the face keeps its state.
    EXPECT_TRUE(call({"v_activate_occluder", "door"}, message));
    EXPECT_EQ(message, "v_activate_occluder");
    EXPECT_EQ(ActiveFaces(), 1u);
}

TEST_F(OccluderEntityTest, ClearingTheLevelsOccludersDropsSlotsNamesAndTree) {
    CEntityOccluder* a = Square(0, "a");
    Square(3, "b");
    // This leaves a freed slot behind before the level is cleared. If the free list outlived the
    // slots, a later Rebuild could be given a slot that is gone.
    a->Clear();
    Scene().ClearOccluders();
    EXPECT_EQ(Scene().GetOccluderSlotCount(), 0u);
    EXPECT_EQ(Scene().OccluderTree().GetFaceCount(), 0u);
    // The result is false when no occluder has the name, here because none is left.
    EXPECT_FALSE(SetOccludersActiveByName(Scene(), String("b"), false));
    // Slots start from 0 again; a stale slot of a cleared level is ignored.
    Scene().RemoveOccluder(7);
    CEntityOccluder* c = Square(1, "c");
    EXPECT_EQ(c->GetSlot(0), 0);
    EXPECT_EQ(Scene().GetOccluderSlotCount(), 1u);
}

}  // namespace OccluderEntityTestLocal
