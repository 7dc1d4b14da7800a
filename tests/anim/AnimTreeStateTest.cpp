// Saved blend-tree states: structure hashes, node state round trips, the creature store and its file form.
#include <gtest/gtest.h>

#include "AnimWorldScope.h"

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ai/Agent.h"
#include "ai/MovementBehavior.h"
#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimTreeState.h"
#include "anim/AnimatedSkeleton.h"
#include "resources/HavokRes.h"
#include "saves/SaveServices.h"
#include "saves/SaveSystem.h"
#include "saves/ScriptSaveGame.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCVM.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace AnimTreeStateTestLocal {

using namespace physkit;

// A skeleton of two bones and, for the animation names, one clip of a second over them.
Packfile* BuildStatePackfile(const String& name) {
    // The name picks the content: the three clip names get a skeleton and a clip, "skel" gets the
    // skeleton alone, and any other name returns null, which stands for a missing file. The
    // comparison is exact, so clip names must reach this function with backslashes.
    const std::string n = name.c_str();
    auto c = std::make_unique<AnimationContainer>();
    auto s = std::make_unique<Skeleton>();
    s->bones = {{"root", -1, false}, {"spine", 0, false}};
    s->referencePose.resize(2);
    c->skeletons.push_back(std::move(s));
    if (n == "anims\\npc\\walk" || n == "anims\\npc\\run" || n == "anims\\npc\\jump") {
        auto a = std::make_unique<Animation>();
        a->duration = 1.0f;
        a->frameCount = 2;
        a->transformTrackCount = 2;
        // Two frames of two tracks make four transforms, so this size must change together with
        // the frame or track count.
        a->transforms.resize(4);
        auto b = std::make_unique<AnimationBinding>();
        // The binding takes a plain pointer before the clip is moved into the container. Moving
        // the unique_ptr hands over ownership without moving the Animation itself, so the pointer
        // stays valid as long as the container keeps the clip.
        b->animation = a.get();
        b->transformTrackToBone = {0, 1};
        c->animations.push_back(std::move(a));
        c->bindings.push_back(std::move(b));
    } else if (n != "skel") {
        return nullptr;
    }
    Packfile* file = new Packfile();
    file->Add(std::move(c));
    return file;
}

// Appends whatever it is given and reports success, so a failed write in these tests cannot come
// from the sink.
struct MemoryWriter : IArchiveWriter {
    bool Write(const void* bytes, uint32_t count) override {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), p, p + count);
        return true;
    }
    std::vector<uint8_t> data;
};

// Serves bytes from memory and refuses a read that wants more than is left, without copying or
// advancing. The truncation checks in FileForm depend on that refusal.
struct MemoryReader : IArchiveReader {
    explicit MemoryReader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    bool Read(void* buffer, uint32_t count) override {
        // Comparing against the remainder avoids adding count to pos. The subtraction cannot wrap
        // because pos grows only by counts that passed this check, so it stays at or below the
        // size.
        if (data.size() - pos < count) {
            return false;
        }
        std::memcpy(buffer, data.data() + pos, count);
        pos += count;
        return true;
    }
    std::vector<uint8_t> data;
    size_t pos = 0;
};

// Expected hashes of the walk and run clip nodes. StructureHashes checks them on the nodes first
// and then uses them to work out the blend's hash by hand.
constexpr uint32_t kWalk = 0x34039DA2u;
constexpr uint32_t kRun = 0xD04CF63Fu;

// Rotates left by b bits, which must lie between 1 and 31 because a shift by 32 is undefined.
// Rotating 0x80000001 by 1 gives 2 | 1 = 3.
uint32_t Rotl(uint32_t v, int b) { return v << b | v >> (32 - b); }

// Gives each test two skeletons made from the same "skel" packfile but with different owner ids,
// so that a state can be saved from one and loaded into the other.
class AnimTreeStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loader has to be in place before Create, which asks for "skel" by name. The previous
        // loader is kept so that TearDown can put it back.
        previous = SetHavokPackfileLoader(BuildStatePackfile);
        a.Create(String("skel"), 1);
        b.Create(String("skel"), 2);
    }
    void TearDown() override {
        // The skeletons go first, while the resources they were created from still exist; then the
        // resource manager is emptied, and the in-memory loader is taken out last.
        a.Destroy();
        b.Destroy();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previous);
    }

    // select(walk, blend(run, override(jump, walk))) with a master-weight blend.
    struct Tree {
        CAnimNodeSelect* select;
        CAnimNodeAnimation* walk;
        CAnimNodeBlend* blend;
        CAnimNodeAnimation* run;
        CAnimNodeOverride* over;
        // The clip below the override. Neither the structure hash nor the saved state reaches it,
        // which is why tests can vary its name and still have matching trees.
        CAnimNodeAnimation* hidden;
    };
    static Tree Build(CAnimAnimatedSkeleton& s, const char* hiddenName) {
        Tree t;
        t.select = new CAnimNodeSelect(&s);
        t.walk = new CAnimNodeAnimation(&s, String("anims\\npc\\walk"), true);
        t.blend = new CAnimNodeBlend(&s);
        t.run = new CAnimNodeAnimation(&s, String("anims\\npc\\run"), true);
        t.hidden = new CAnimNodeAnimation(&s, String(hiddenName), true);
        t.over = new CAnimNodeOverride(&s, t.hidden, nullptr);
        t.blend->AddChild(t.run);
        t.blend->AddChild(t.over);
        t.select->AddChild(t.walk);
        t.select->AddChild(t.blend);
        s.SetBlendTreeRoot(t.select);
        // Two master weights exist, at indexes 0 and 1, and both values are written at the head of
        // a saved state.
        s.SetBlendTreeMasterWeightsCount(2);
        return t;
    }

    HavokPackfileLoader previous = nullptr;
    CAnimAnimatedSkeleton a, b;
};

TEST_F(AnimTreeStateTest, StructureHashes) {
    // Nodes belong to their skeleton, which deletes them.
    auto* walk = new CAnimNodeAnimation(&a, String("anims\\npc\\walk"), true);
    auto* run = new CAnimNodeAnimation(&a, String("anims\\npc\\run"), true);
    // Asked for with forward slashes, while the expected hash below covers the 14 bytes of the
    // backslash form, so the separators are unified before hashing.
    auto* gone = new CAnimNodeAnimation(&a, String("anims/npc/gone"), true);
    EXPECT_EQ(walk->GetStructureHash(), kWalk);
    EXPECT_EQ(run->GetStructureHash(), kRun);
    // A missing file hashes the name it was asked by, as resources name it.
    EXPECT_EQ(gone->GetStructureHash(), AnimStateMurmurHash2("anims\\npc\\gone", 14, 0xA2C4FE78u));
    EXPECT_EQ(AnimStateMurmurHash2("", 0, 0), 0u);

    auto* ab = new CAnimNodeBlend(&a);
    auto* ba = new CAnimNodeBlend(&a);
    ab->AddChild(walk);
    ab->AddChild(run);
    ba->AddChild(run);
    ba->AddChild(walk);
    EXPECT_EQ(ab->GetStructureHash(), 0x5CA0FD2Fu);
    // The blend's own constant is XORed with each child's hash rotated by 13. The rotated hashes
    // are 0x73B44680 and 0x9EC7FA09, together 0xED73BC89, and with the constant 0x5CA0FD2F. XOR
    // ignores order, so the blend with swapped children hashes the same.
    EXPECT_EQ(ab->GetStructureHash(), 0xB1D341A6u ^ Rotl(kWalk, 13) ^ Rotl(kRun, 13));
    EXPECT_EQ(ba->GetStructureHash(), 0x5CA0FD2Fu);
    auto* select = new CAnimNodeSelect(&a);
    select->AddChild(walk);
    select->AddChild(run);
    // The same two children under a select give another value than under a blend, so the node's
    // kind enters the hash as well.
    EXPECT_EQ(select->GetStructureHash(), 0xD6CC9A50u);

    auto* over1 = new CAnimNodeOverride(&a, walk, run);
    auto* over2 = new CAnimNodeOverride(&a, ab, nullptr);
    // Different inputs, one of them null, still give one hash: an override hides what lies below
    // it from the structure.
    EXPECT_EQ(over1->GetStructureHash(), 0x1B8EC20Au);
    EXPECT_EQ(over2->GetStructureHash(), 0x1B8EC20Au);
    auto* slot = new CAnimNodeAnimationSlot(&a);
    EXPECT_EQ(slot->GetStructureHash(), 0x9ABCDEF1u);
    // Loading a clip leaves the slot's hash alone, so a tree keeps its structure hash whatever its
    // slots are playing.
    slot->LoadAnimation(String("anims\\npc\\walk"), true);
    EXPECT_EQ(slot->GetStructureHash(), 0x9ABCDEF1u);
    CAnimNode base(nullptr);
    EXPECT_EQ(base.GetStructureHash(), 0u);
    // The skeleton's hash is its root child's.
    a.SetBlendTreeRoot(select);
    EXPECT_EQ(a.GetStructureHash(), 0xD6CC9A50u);
}

TEST_F(AnimTreeStateTest, StateRoundTripKeepsModesAndSkipsOverrides) {
    Tree ta = Build(a, "anims\\npc\\jump");
    Tree tb = Build(b, "anims\\npc\\walk");  // differs only below the override
    // Loading applies a state only to a tree of the same hash, so without this match the checks
    // below would test nothing.
    ASSERT_EQ(a.GetStructureHash(), b.GetStructureHash());

    // The fields are target, current, rate and child, as the checks after loading read them back.
    // The values all differ, so swapped fields would show.
    ta.select->entries[0] = {0.25f, 0.5f, 2.0f, ta.walk};
    ta.select->entries[1] = {0.75f, 0.125f, -3.0f, ta.blend};
    ta.walk->SetSpeed(1.5f);
    ta.walk->SetLocalTime(0.25f);
    ta.run->SetWeight(0.4f);
    ta.hidden->SetLocalTime(0.75f);
    ta.hidden->SetWeight(0.3f);
    ta.over->SetWeight(0.6f);
    // From here the blend's weight comes from master weight 1, and its word in the saved state
    // becomes -1 instead of a weight.
    ta.blend->SetMasterWeight(1);
    a.SetBlendTreeMasterWeight(0, 0.2f);
    a.SetBlendTreeMasterWeight(1, 0.9f);

    tb.blend->SetWeight(0.8f);  // b's blend is direct: a's -1 must leave it alone
    tb.hidden->SetLocalTime(0.5f);
    tb.hidden->SetWeight(0.1f);

    std::vector<uint8_t> bytes;
    a.SaveTreeState(bytes);
    // hash, 2 master weights, select: (3 + walk 3) + (3 + blend(run 3, override 1, weight)) + weight.
    EXPECT_EQ(bytes.size(), 4u * (1 + 2 + 6 + 3 + 3 + 1 + 1 + 1));
    float blendWord;
    // Sixteen words come before the blend's weight: the hash, 2 master weights, 6 for the select's
    // entries, 3 for walk, 3 for run and 1 for the override. It therefore starts at byte 64 of 72,
    // with the select's own weight after it.
    std::memcpy(&blendWord, bytes.data() + 4 * (1 + 2 + 6 + 3 + 3 + 1), 4);
    EXPECT_EQ(blendWord, -1.0f);

    CAnimStateReader in(bytes.data(), bytes.size(), 0, true);
    EXPECT_TRUE(b.LoadTreeState(in));
    EXPECT_FALSE(in.Failed());
    // Ending exactly at the last byte shows that loading consumes the same words that saving
    // wrote, even though one of them was not applied.
    EXPECT_EQ(in.Position(), bytes.size());
    EXPECT_EQ(b.GetBlendTreeMasterWeight(1), 0.9f);
    EXPECT_EQ(tb.select->entries[1].target, 0.75f);
    EXPECT_EQ(tb.select->entries[1].current, 0.125f);
    EXPECT_EQ(tb.select->entries[1].rate, -3.0f);
    EXPECT_EQ(tb.walk->GetSpeed(), 1.5f);
    EXPECT_EQ(tb.walk->GetLocalTime(), 0.25f);
    EXPECT_EQ(tb.run->GetWeight(), 0.4f);
    EXPECT_EQ(tb.over->GetWeight(), 0.6f);
    EXPECT_EQ(tb.blend->weightMode, 0);
    EXPECT_EQ(tb.blend->GetWeight(), 0.8f);
    // The override's inputs are neither saved nor restored.
    EXPECT_EQ(tb.hidden->GetLocalTime(), 0.5f);
    EXPECT_EQ(tb.hidden->GetWeight(), 0.1f);

    // A master-weight node loading a direct weight keeps its mode (the word is applied only when >= 0).
    tb.blend->SetMasterWeight(0);
    // The mode is reset by hand because SetWeight leaves the master index alone. Without this line
    // the state would hold -1 again rather than 0.5.
    ta.blend->weightMode = 0;
    ta.blend->SetWeight(0.5f);
    bytes.clear();
    a.SaveTreeState(bytes);
    CAnimStateReader again(bytes.data(), bytes.size(), 0, true);
    EXPECT_TRUE(b.LoadTreeState(again));
    EXPECT_EQ(tb.blend->GetMasterWeightIndex(), 0);
}

TEST_F(AnimTreeStateTest, StoreAddApplyAndRefusals) {
    Tree ta = Build(a, "anims\\npc\\jump");
    Tree tb = Build(b, "anims\\npc\\jump");
    CCreatureAnimStateStore store;
    ta.run->SetWeight(0.1f);
    ASSERT_TRUE(store.Add(7, a));
    const size_t first = store.blob.size();
    ta.run->SetWeight(0.7f);
    ASSERT_TRUE(store.Add(7, a));
    ASSERT_TRUE(store.Add(3, a));
    // Adding a key again appends a new state and moves the record to it; the old bytes stay in the
    // blob. The three states start at 0, first and 2 * first, with key 7 pointing at the second
    // and key 3 at the third.
    EXPECT_EQ(store.blob.size(), 3 * first);
    ASSERT_EQ(store.records.size(), 2u);
    // Key 3 was added last but comes first, so the records are kept sorted by key.
    EXPECT_EQ(store.records[0].key, 3u);
    EXPECT_EQ(store.FindRecord(7)->offset, first);

    EXPECT_FALSE(store.Apply(99, b));
    EXPECT_TRUE(store.Apply(7, b));
    EXPECT_EQ(tb.run->GetWeight(), 0.7f);

    // Another shape: still true, nothing applied.
    CAnimAnimatedSkeleton other;
    other.Create(String("skel"), 3);
    auto* lone = new CAnimNodeAnimation(&other, String("anims\\npc\\walk"), true);
    // A marker value that the saved state does not hold, so an unwanted load would change it. The
    // true result below therefore does not tell a caller that anything was applied.
    lone->SetWeight(0.33f);
    other.SetBlendTreeRoot(lone);
    EXPECT_TRUE(store.Apply(7, other));
    EXPECT_EQ(lone->GetWeight(), 0.33f);

    // A record cut short applies nothing, not even its first words.
    CCreatureAnimStateStore cut = store;
    // Key 3 owns the last state in the blob, so this length drops exactly its final four-byte
    // word.
    cut.blob.resize(cut.FindRecord(3)->offset + first - 4);
    tb.run->SetWeight(0.0f);
    b.SetBlendTreeMasterWeight(0, 0.0f);
    a.SetBlendTreeMasterWeight(0, 0.5f);
    EXPECT_FALSE(cut.Apply(3, b));
    EXPECT_EQ(b.GetBlendTreeMasterWeight(0), 0.0f);
    EXPECT_EQ(tb.run->GetWeight(), 0.0f);
    // Two bytes cannot even hold the leading hash, so a record that points at offset 0 has to be
    // refused before any comparison.
    cut.blob.resize(2);
    cut.SetRecord(5, 0);
    EXPECT_FALSE(cut.Apply(5, b));

    // Records must start within 16-bit offsets.
    CCreatureAnimStateStore full;
    // The next state would start at 0x10000, one past the largest 16-bit offset, and the refusal
    // leaves both blob and records unchanged. At 0xFFFF the start still fits, so Add succeeds
    // although the state runs on beyond that offset.
    full.blob.resize(0x10000);
    EXPECT_FALSE(full.Add(1, a));
    EXPECT_EQ(full.blob.size(), 0x10000u);
    EXPECT_TRUE(full.records.empty());
    full.blob.resize(0xFFFF);
    EXPECT_TRUE(full.Add(1, a));
}

TEST_F(AnimTreeStateTest, FileForm) {
    CCreatureAnimStateStore empty;
    MemoryWriter w0;
    EXPECT_TRUE(CSaveSystem::WriteAnimationStates(empty, w0));
    // Two bytes each for the version, the name count and the record count, followed by four more
    // zero bytes.
    EXPECT_EQ(w0.data, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Tree ta = Build(a, "anims\\npc\\jump");
    Tree tb = Build(b, "anims\\npc\\jump");
    CCreatureAnimStateStore store;
    store.names = {String("alpha"), String("")};
    ta.walk->SetLocalTime(0.5f);
    store.Add(300, a);
    store.Add(-2, a);  // sorts as unsigned, after 300
    MemoryWriter w;
    EXPECT_TRUE(CSaveSystem::WriteAnimationStates(store, w));
    // Numbers are little-endian and a name is a two-byte length followed by its characters without
    // a terminator. The key 300 is 0x012C, written 2C 01 00 00, and is followed by its two-byte
    // offset; -2 is written as 0xFFFFFFFE.
    const std::vector<uint8_t> head = {1, 0, 2,    0, 5, 0, 'a', 'l', 'p',  'h',  'a',  0,   0,
                                       2, 0, 0x2C, 1, 0, 0, 0,   0,   0xFE, 0xFF, 0xFF, 0xFF};
    ASSERT_GT(w.data.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + std::ptrdiff_t(head.size())), head);

    // Records are sorted on reading whatever their order in the file.
    std::vector<uint8_t> swapped = w.data;
    // The records start at byte 15, after version (2), name count (2), "alpha" (7), the empty name
    // (2) and record count (2). Each takes six bytes, so this exchanges bytes 15 to 20 with 21 to
    // 26.
    std::swap_ranges(swapped.begin() + 15, swapped.begin() + 21, swapped.begin() + 21);
    MemoryReader r(swapped);
    CCreatureAnimStateStore loaded;
    ASSERT_TRUE(CSaveSystem::ReadAnimationStates(loaded, r));
    ASSERT_EQ(loaded.names.size(), 2u);
    EXPECT_EQ(loaded.names[0], String("alpha"));
    ASSERT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(loaded.records[0].key, 300u);
    EXPECT_EQ(loaded.records[1].key, 0xFFFFFFFEu);
    EXPECT_EQ(loaded.blob, store.blob);
    EXPECT_TRUE(loaded.Apply(-2, b));
    EXPECT_EQ(tb.walk->GetLocalTime(), 0.5f);

    // Another version, and every cut of the entry, is refused.
    std::vector<uint8_t> v2 = w.data;
    v2[0] = 2;
    MemoryReader r2(v2);
    EXPECT_FALSE(CSaveSystem::ReadAnimationStates(loaded, r2));
    // The store still held two records from the successful read, so a refused read also empties
    // it.
    EXPECT_TRUE(loaded.records.empty());
    for (size_t n = 0; n < w.data.size(); ++n) {
        MemoryReader part(std::vector<uint8_t>(w.data.begin(), w.data.begin() + std::ptrdiff_t(n)));
        EXPECT_FALSE(CSaveSystem::ReadAnimationStates(loaded, part)) << n;
    }
}

// The scripts name the agent: its id keys the store, and its entity (whose id differs) holds the skeleton.
TEST_F(AnimTreeStateTest, ScriptFunctionsNeedAnAgentWithASkinnedMesh) {
    InstallCreatureAnimStateFunctions();
    CWorld world;
    AnimWorldScope scope(world);
    CEntitySkinnedMesh mesh;
    CEntity plain;
    // The offsets keep the agent ids apart from the entity ids, so that passing meshId below
    // really asks for an id without an agent.
    const int32_t meshId = mesh.GetId(), agentId = plain.GetId() + 40, plainAgentId = agentId + 1;
    CAgent* agent = CAgent::Create(agentId, BEHAVIOR_STATIC);
    CAgent* plainAgent = CAgent::Create(plainAgentId, BEHAVIOR_STATIC);
    CAgent::Add2World(agent, 0.0f, 0.0f, 0.0f);
    CAgent::Add2World(plainAgent, 0.0f, 0.0f, 0.0f);
    agent->ControlEntity(&mesh);
    plainAgent->ControlEntity(&plain);
    Tree ta = Build(a, "anims\\npc\\jump");

    EXPECT_FALSE(QSaveGameSystem::SaveCreatureAnimationState(agentId));  // no skeleton yet
    mesh.m_animatedSkeleton = &a;
    EXPECT_FALSE(QSaveGameSystem::SaveCreatureAnimationState(plainAgentId));
    EXPECT_FALSE(QSaveGameSystem::SaveCreatureAnimationState(meshId)) << "an entity id names no agent";
    ta.run->SetWeight(0.25f);
    EXPECT_TRUE(QSaveGameSystem::SaveCreatureAnimationState(agentId));
    // The state waits in the save system's pending store under the agent's id. That store is
    // separate from the loaded one, which is why the load below still fails.
    EXPECT_NE(g_saveSystem.GetPendingAnimStates()->FindRecord(uint32_t(agentId)), nullptr);

    EXPECT_FALSE(QSaveGameSystem::LoadCreatureAnimationState(agentId));  // nothing loaded

    // The pending store belongs to the global save system and would otherwise carry this state
    // into later tests.
    g_saveSystem.GetPendingAnimStates()->Clear();
    // The entities are locals of this test, so the agents let go of them before being deleted,
    // while both sides still exist.
    agent->ControlEntity(nullptr);
    plainAgent->ControlEntity(nullptr);
    CAgent::Delete(agent);
    CAgent::Delete(plainAgent);
}

// The script-level load during a save's load: the world's LoadWorld asks for the creature's state and gets it
// from the store that save brought, and from no earlier one.
TEST_F(AnimTreeStateTest, ScriptLevelLoadReadsTheLoadedSave) {
    InstallCreatureAnimStateFunctions();
    CWorld world;
    AnimWorldScope scope(world);
    CEntitySkinnedMesh mesh;
    mesh.m_animatedSkeleton = &a;
    Tree ta = Build(a, "anims\\npc\\jump");
    Tree tb = Build(b, "anims\\npc\\jump");
    // Each creature is an agent whose id is not its mesh's.
    struct AgentScope {
        CAgent* agent;
        AgentScope(int32_t id, CEntityBase* entity) : agent(CAgent::Create(id, BEHAVIOR_STATIC)) {
            CAgent::Add2World(agent, 0.0f, 0.0f, 0.0f);
            agent->ControlEntity(entity);
        }
        ~AgentScope() {
            agent->ControlEntity(nullptr);
            CAgent::Delete(agent);
        }
    };
    const int32_t creatureId = mesh.GetId() + 50;
    // Declared after the mesh and therefore destroyed before it, which lets the destructor detach
    // the agent from an entity that still exists.
    AgentScope creature(creatureId, &mesh);

    struct SaveFolderScope {
        std::string root;
        SaveFolderScope() {
            // mkdtemp writes the final name into its argument, so this must be a writable array.
            // On failure the root stays empty, and the test stops at the assertion after
            // construction.
            char pattern[] = "/tmp/iq_anim_save_XXXXXX";
            root = mkdtemp(pattern) ? pattern : "";
            g_saveSystem.profilesBasePath = root.c_str();
            g_saveSystem.profileName = "anna";
            ResetSaveServices();
            ScriptSystemStartup();
        }
        ~SaveFolderScope() {
            // The script host goes down before the services are reset and the folder removed. The
            // script objects in the test body are declared after this scope, so they are released
            // before the host is.
            DestroyScriptHost();
            ResetSaveServices();
            g_saveSystem.profilesBasePath = "";
            g_saveSystem.profileName = "";
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    } folder;
    ASSERT_FALSE(folder.root.empty());
    ASSERT_NE(g_pScriptVM, nullptr);
    // The script starts "restored" at "not asked", so a LoadWorld that did not run can be told
    // apart from one that ran and got false.
    const std::string source =
        "restored <- \"not asked\"\nworld <- { function LoadWorld(value, initial) { "
        "::restored = QSaveGameSystem.LoadCreatureAnimationState(" +
        std::to_string(creatureId) + ") ? \"restored\" : \"not restored\"; return true } }";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "anim_save_test.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    const ScriptObject rootTable(g_pScriptVM->m_RootTable);
    SetRegisteredWorld(rootTable.GetValueByName("world"));
    const auto restored = [&rootTable] {
        const ScriptObject value = rootTable.GetValueByName("restored");
        return value.IsString() ? std::string(value.String()->Text()) : std::string("<not a string>");
    };
    // Writes a small binary, finalizes a save under the name and loads it back as "save_" plus
    // that name. Creature states must be stored before the call, because the finalized save takes
    // them along.
    const auto saveAndLoad = [](const char* name) {
        const std::string bin = "return 1";
        EXPECT_TRUE(g_saveSystem.BeginBinary(0));
        EXPECT_TRUE(g_saveSystem.WriteBinary(bin.data(), uint32_t(bin.size())));
        CSaveRequest request;
        request.saveName = name;
        g_saveSystem.SetRequest(request);
        EXPECT_TRUE(g_saveSystem.DataFinalize()) << name;
        EXPECT_TRUE(g_saveSystem.Load(String((std::string("save_") + name).c_str()), false)) << name;
    };

    ta.run->SetWeight(0.25f);
    ASSERT_TRUE(QSaveGameSystem::SaveCreatureAnimationState(creatureId));
    // The mesh now shows the other skeleton, so the restored weight must arrive in b and cannot
    // simply be left over in a.
    mesh.m_animatedSkeleton = &b;
    saveAndLoad("creature");
    EXPECT_EQ(restored(), "restored");
    EXPECT_EQ(tb.run->GetWeight(), 0.25f);

    // The next load replaces the store: a save of another creature restores nothing here.
    CEntitySkinnedMesh other;
    other.m_animatedSkeleton = &a;
    AgentScope otherCreature(creatureId + 1, &other);
    ASSERT_TRUE(QSaveGameSystem::SaveCreatureAnimationState(creatureId + 1));
    // Differs from the 0.25 of the first save, so a state left in either the pending or the loaded
    // store would show up as a changed weight.
    tb.run->SetWeight(0.5f);
    saveAndLoad("other");
    EXPECT_EQ(restored(), "not restored");
    EXPECT_EQ(tb.run->GetWeight(), 0.5f);
}

}  // namespace AnimTreeStateTestLocal
