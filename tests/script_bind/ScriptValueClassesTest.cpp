// The value classes: constructors, copies, the force info's references, orientation math and the value stream.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptBindToys.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"
#include "script/vm/ScriptValueReader.h"
#include "script/vm/ScriptValueWriter.h"
#include "sound/SoundScriptApi.h"
#include "world/script/ScriptWorldClasses.h"

namespace ScriptValueClassesTestLocal {

// The record the instance in the global owns or refers to, through the class's tag.
template <class T>
T* NativeOf(const ScriptObject& value) {
    // The lookup works on a stack index, so the value is pushed for the call and popped before
    // returning. The pointer is borrowed: it stays valid only while something, such as the global
    // the value came from, keeps the instance alive.
    g_pScriptVM->Push(value);
    void* record = nullptr;
    // A failed lookup always returns null, whatever it left in the output. Tests rely on this to
    // check that a value holds no record of type T.
    if (!ScriptBind::FindNativeObject(g_pScriptVM, -1, ScriptBind::TScriptClassOf<T>::Tag(), record)) record = nullptr;
    g_pScriptVM->Pop();
    return static_cast<T*>(record);
}

// Taking ints lets one list mix character literals with values above 127 without narrowing errors;
// each is then cut to a byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(uint8_t(b));
    return out;
}

// Copies the float's bytes in the machine's own order, so the expected streams match only if the
// writer stores floats the same way.
void AppendFloat(std::vector<uint8_t>& out, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

}  // namespace ScriptValueClassesTestLocal

namespace {

using ScriptValueClassesTestLocal::NativeOf;
using ScriptValueClassesTest = ScriptBindToyTest;

// One script builds each value class with every accepted argument form, and the native records are
// then read back directly. That keeps these checks independent of the script-side getters.
TEST_F(ScriptValueClassesTest, ConstructorsFillTheirRecords) {
    ASSERT_TRUE(
        Run("v0 <- CPPVec(); v1 <- CPPVec({X = 1, Z = 3}); v3 <- CPPVec(1, 2.5, \"x\")\n"
            "vc <- CPPVec(CPPVec(4, 5, 6))\n"
            "q0 <- CPPQuat(); q4 <- CPPQuat(1, 2, 3, 4); qt <- CPPQuat({W = 0.5, Y = 2})\n"
            "f0 <- CForceInfo(); f4 <- CForceInfo(1, 0, 0, 10); f7 <- CForceInfo(0.9, 1, 2, 3, 4, 5, 6)\n"
            "f11 <- CForceInfo(1, 0, 0, 0, 0, 0, 0, null, 7, 8, 9.5)\n"
            "s0 <- CSoundInstanceProperties(); s4 <- CSoundInstanceProperties(50, 30, 60, 0.5)\n"
            "b <- CBreakInfo(); str <- CString(); str2 <- CString(); text <- str.ToString()\n"
            "breakAnswers <- [b.IsSuccess(), b.ChangedSomething(), b.IsParentEntityDestroyed(), "
            "b.NewEntitiesIndex()]"));
    // The record is returned by value, so the checks hold a snapshot. The global must exist and
    // hold a vector, as the pointer is dereferenced unchecked.
    auto vec = [&](const char* g) { return *NativeOf<Vec3>(Global(g)); };
    EXPECT_EQ(vec("v0").x, 0.0f);
    EXPECT_EQ(vec("v1").x, 1.0f);
    EXPECT_EQ(vec("v1").y, 0.0f);
    EXPECT_EQ(vec("v1").z, 3.0f);
    EXPECT_EQ(vec("v3").y, 2.5f);
    EXPECT_EQ(vec("v3").z, 0.0f);  // another type reads as 0
    EXPECT_EQ(vec("vc").z, 6.0f);  // an instance is an object with members too
    // Component 0 is W, followed by X, Y and Z. CPPQuat(1, 2, 3, 4) thus has W = 1 at index 0 and
    // Z = 4 at index 3, and the table's Y = 2 lands at index 2. With no arguments the result is
    // the identity, W = 1.
    const Vec4 q0 = *NativeOf<Vec4>(Global("q0")), q4 = *NativeOf<Vec4>(Global("q4")),
               qt = *NativeOf<Vec4>(Global("qt"));
    EXPECT_EQ(q0[0], 1.0f);
    EXPECT_EQ(q0[1] + q0[2] + q0[3], 0.0f);
    EXPECT_EQ(q4[0], 1.0f);
    EXPECT_EQ(q4[1], 2.0f);
    EXPECT_EQ(q4[3], 4.0f);
    EXPECT_EQ(qt[0], 0.5f);
    EXPECT_EQ(qt[2], 2.0f);

    // Arguments come as type, force, hit position, entity, bone, child index and radius. Four
    // arguments stop after the force, so CForceInfo(1, 0, 0, 10) has type 1 and force (0, 0, 10),
    // and the remaining fields keep their defaults, such as child index -1.
    const CForceInfo f0 = *NativeOf<CForceInfo>(Global("f0")), f4 = *NativeOf<CForceInfo>(Global("f4")),
                     f7 = *NativeOf<CForceInfo>(Global("f7")), f11 = *NativeOf<CForceInfo>(Global("f11"));
    EXPECT_EQ(f0.m_type, 2);
    EXPECT_EQ(f0.explosionRadius, -1.0f);
    EXPECT_EQ(f0.childIndex, -1);
    EXPECT_EQ(f0.boneHit, 0);
    EXPECT_EQ(f4.m_type, 1);
    EXPECT_EQ(f4.force.z, 10.0f);
    EXPECT_EQ(f4.childIndex, -1);
    EXPECT_EQ(f7.m_type, 0);  // truncated
    EXPECT_EQ(f7.hitPos.z, 6.0f);
    EXPECT_EQ(f11.boneHit, 7);
    EXPECT_EQ(f11.childIndex, 8);
    EXPECT_EQ(f11.explosionRadius, 9.5f);
    // A null entity argument is stored as the word 0.
    EXPECT_EQ(f11.entity, 0u);

    // The first argument is the rolloff range, not a cone angle: (50, 30, 60, 0.5) gives range 50,
    // inside cone 30, outside cone 60 and cone volume 0.5. No argument sets nMode, so it stays -1
    // in both records.
    const CSoundInstanceProperties s0 = *NativeOf<CSoundInstanceProperties>(Global("s0")),
                                   s4 = *NativeOf<CSoundInstanceProperties>(Global("s4"));
    EXPECT_EQ(s0.nMode, -1);
    // Four fields at -1 add up to -4.
    EXPECT_EQ(s0.fInsideCone + s0.fOutsideCone + s0.fConeVolume + s0.fRolloffRange, -4.0f);
    EXPECT_EQ(s4.fRolloffRange, 50.0f);
    EXPECT_EQ(s4.fInsideCone, 30.0f);
    EXPECT_EQ(s4.fOutsideCone, 60.0f);
    EXPECT_EQ(s4.fConeVolume, 0.5f);
    EXPECT_EQ(s4.nMode, -1);

    EXPECT_EQ(GlobalText("text"), "");
    EXPECT_EQ(NativeOf<String>(Global("str"))->Get(), NativeOf<String>(Global("str2"))->Get());
    const ScriptObject answers = Global("breakAnswers");
    EXPECT_FALSE(answers.GetValueAt(0).Bool());
    EXPECT_FALSE(answers.GetValueAt(1).Bool());
    EXPECT_FALSE(answers.GetValueAt(2).Bool());
    EXPECT_EQ(answers.GetValueAt(3).Integer(), -1);
}

TEST_F(ScriptValueClassesTest, WrongArgumentCountsFail) {
    // Most rows sit right beside an accepted count. CPPVec takes 0, 1 or 3 arguments, so 2 and 4
    // are refused; CForceInfo takes 0, 4, 7 or 11, so 2, 5 and 12 are. CString and CBreakInfo take
    // none and report the general parameter error instead of a message of their own.
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"CPPVec(1, 2)", "Invalid Vector Constructor arguments"},
        {"CPPVec(1, 2, 3, 4)", "Invalid Vector Constructor arguments"},
        {"CPPQuat(1, 2, 3)", "Invalid Quaternion Constructor arguments"},
        {"CForceInfo(1, 2)", "Invalid CForceInfo Constructor arguments"},
        {"CForceInfo(1, 2, 3, 4, 5)", "Invalid CForceInfo Constructor arguments"},
        {"CForceInfo(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)", "Invalid CForceInfo Constructor arguments"},
        {"CSoundInstanceProperties(1)", "Invalid CSoundInstanceProperties Constructor arguments"},
        {"CString(\"x\")", "wrong number of parameters"},
        {"CBreakInfo(1)", "wrong number of parameters"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(std::string("local x = ") + c.call), c.error) << c.call;
}

TEST_F(ScriptValueClassesTest, BreakFlagsAndForceMethods) {
    ASSERT_TRUE(Run("b <- CBreakInfo(); f <- CForceInfo(0, 3, 0, 4)"));
    CBreakInfo* info = NativeOf<CBreakInfo>(Global("b"));
    // Bit 1 alone means success. Bit 2 answers yes to both ChangedSomething and
    // IsParentEntityDestroyed, while bit 4 answers yes to ChangedSomething only. So flags 2 gives
    // "ftt" and 4 gives "ftf".
    const struct {
        uint32_t flags;
        const char* expected;  // IsSuccess, ChangedSomething, IsParentEntityDestroyed
    } flagCases[] = {{0, "fff"}, {1, "tff"}, {2, "ftt"}, {4, "ftf"}, {7, "ttt"}};
    for (const auto& c : flagCases) {
        // The flags are written straight into the record that the script's b owns, so the next
        // script run sees them through the same instance.
        info->flags = c.flags;
        ASSERT_TRUE(
            Run("local t = function(x) { return x ? \"t\" : \"f\" }\n"
                "answer <- t(b.IsSuccess()) + t(b.ChangedSomething()) + t(b.IsParentEntityDestroyed())"));
        EXPECT_EQ(GlobalText("answer"), c.expected) << c.flags;
    }
    // The force starts as (3, 0, 4), whose length is 5, and doubling makes it (6, 0, 8). GetForce
    // comes after the doubling, and the script drops f before reading force.Z, so the 8 can only
    // come from a force info that is still alive.
    ASSERT_TRUE(
        Run("length <- f.GetForceValue(); f.MultiplyForce(2); force <- f.GetForce(); hit <- f.GetHitPos()\n"
            "force.X = 1; bone <- f.GetBoneHit(); child <- f.GetChildIndex(); nobody <- f.GetEntity()\n"
            "f.m_type = 1; f = null; forceZ <- force.Z"));
    EXPECT_FLOAT_EQ(Global("length").Float(), 5.0f);
    EXPECT_EQ(Global("bone").Integer(), 0);
    EXPECT_EQ(Global("child").Integer(), -1);
    // The force instance refers to the force info, which it keeps alive after the script dropped it.
    EXPECT_FLOAT_EQ(Global("forceZ").Float(), 8.0f);
    ASSERT_TRUE(Run("forceX <- force.X; force.Z = 2; forceZ <- force.Z"));  // still the force info's
    EXPECT_FLOAT_EQ(Global("forceX").Float(), 1.0f);
    EXPECT_FLOAT_EQ(Global("forceZ").Float(), 2.0f);
    // With no entity in the force info, GetEntity gives a value from which no native entity can be
    // fetched.
    EXPECT_TRUE(NativeOf<CEntity>(Global("nobody")) == nullptr);
}

TEST_F(ScriptValueClassesTest, ForceInfoHoldsItsEntityAsAHandle) {
    // The entity is deleted while the force info still refers to it. A stored address would dangle
    // here; the handle word stops resolving instead, so GetEntity returns null.
    auto* entity = new CEntity();
    CForceInfo info;
    info.ForceHitEntity(entity);
    EXPECT_EQ(info.GetEntity(), entity);
    EXPECT_NE(info.entity, reinterpret_cast<uintptr_t>(entity));
    delete entity;
    EXPECT_EQ(info.GetEntity(), nullptr);
}

TEST_F(ScriptValueClassesTest, RotationToAndZOrientation) {
    const struct {
        // Angles are in degrees. The first is 0 along +Y and 90 along +X, and -X gives 270 rather
        // than -90. Straight up has no horizontal direction; it gives 90 with a second angle of
        // -90.
        float x, y, z, rx, ry;
    } rotations[] = {{1, 0, 0, 90, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 90, -90}, {-1, 0, 0, 270, 0}};
    for (const auto& r : rotations) {
        const Vec3 got = ScriptBind::CPPVecGetRotationTo(r.x, r.y, r.z);
        EXPECT_NEAR(got.x, r.rx, 1e-3) << r.x << r.y << r.z;
        EXPECT_NEAR(got.y, r.ry, 1e-3) << r.x << r.y << r.z;
        EXPECT_EQ(got.z, 0.0f);
    }
    // W and Z are both 0.7071, the cosine and sine of 45 degrees: a turn of 90 degrees about Z. A
    // vector already along Z gives the exact identity, so that case is compared without tolerance.
    const Vec4 quarter = ScriptBind::CPPQuatVectorToZOrientation(1, 0, 0);
    EXPECT_NEAR(quarter[0], 0.7071f, 1e-4);
    EXPECT_NEAR(quarter[1], 0.0f, 1e-6);
    EXPECT_NEAR(quarter[2], 0.0f, 1e-6);
    EXPECT_NEAR(quarter[3], 0.7071f, 1e-4);
    const Vec4 up = ScriptBind::CPPQuatVectorToZOrientation(0, 0, 1);
    EXPECT_EQ(up[0], 1.0f);
    EXPECT_EQ(up[1] + up[2] + up[3], 0.0f);
    // Through the class object, without an instance.
    ASSERT_TRUE(Run("r <- CPPVec.GetRotationTo(0, 0, 1); qz <- CPPQuat.VectorToZOrientation(1, 0, 0)"));
    EXPECT_NEAR(NativeOf<Vec3>(Global("r"))->y, -90.0f, 1e-3);
    EXPECT_NEAR((*NativeOf<Vec4>(Global("qz")))[3], 0.7071f, 1e-4);
}

TEST_F(ScriptValueClassesTest, MatrixRuleAndTheOrientationFunctions) {
    // The square root of one half is the cosine and sine of 45 degrees, the components of a
    // quarter turn.
    const float h = std::sqrt(0.5f);
    // The rows cover both branches and the choice of the largest diagonal entry. Minus the
    // identity is no rotation but forces a tie: x = sqrt(1 - 1 + 1 + 1) / 2 = 0.7071. The zero
    // matrix gives x = sqrt(1) / 2 = 0.5 by the same formula, which shows that a trace of exactly
    // 0 does not count as positive.
    const struct {
        float m[3][3];
        float w, x, y, z;
    } matrices[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 0, 0, 0},
        {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, 0, 1, 0, 0},   // half turn about X
        {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, 0, 0, 1, 0},   // about Y
        {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 0, 0, 0, 1},   // about Z
        {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, 0, h, 0, 0},  // a three-way tie keeps X
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, 0.5f, 0, 0},  // trace 0 takes the other branch
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, h, 0, 0, h},    // quarter turn about Z
    };
    for (const auto& c : matrices) {
        const Vec4 q = ScriptBind::QuaternionFromMatrix(c.m);
        EXPECT_NEAR(q[0], c.w, 1e-5);
        EXPECT_NEAR(q[1], c.x, 1e-5);
        EXPECT_NEAR(q[2], c.y, 1e-5);
        EXPECT_NEAR(q[3], c.z, 1e-5);
    }
    // A quaternion and its negative describe the same rotation, but the components are compared
    // one by one, so the signs in this table are part of the expected result. Zero vectors have
    // rows because they cannot be normalized and need a fixed fallback.
    const struct {
        Vec4 (*function)(float, float, float);
        float x, y, z;
        float w, qx, qy, qz;
    } functions[] = {
        {&ScriptBind::CPPQuatVectorToOrientation, 0, 1, 0, 0, 0, 1, 0},
        {&ScriptBind::CPPQuatVectorToOrientation, 0, 0, 0, h, -h, 0, 0},  // a zero direction looks along Z
        {&ScriptBind::CPPQuatQuaternionFromNormal, 0, 0, 1, -h, 0, 0, -h},
        {&ScriptBind::CPPQuatQuaternionFromNormal, 0, 0, 0, -h, 0, 0, -h},  // a zero normal is (0, 0, 1)
    };
    for (const auto& f : functions) {
        const Vec4 q = f.function(f.x, f.y, f.z);
        EXPECT_NEAR(q[0], f.w, 1e-5) << f.x << f.y << f.z;
        EXPECT_NEAR(q[1], f.qx, 1e-5) << f.x << f.y << f.z;
        EXPECT_NEAR(q[2], f.qy, 1e-5) << f.x << f.y << f.z;
        EXPECT_NEAR(q[3], f.qz, 1e-5) << f.x << f.y << f.z;
    }
}

TEST_F(ScriptValueClassesTest, SerializeAndDeserializeStatics) {
    // The order matters: v is serialized while it is still (1, 2, 3), and changed by Deserialize
    // afterwards. Deserializing into a quaternion, or giving CForceInfo a plain number, must not
    // throw, or the script would stop and the Run check fail.
    ASSERT_TRUE(
        Run("v <- CPPVec(1, 2, 3); data <- CPPVec.Serialize(v); notVec <- CPPVec.Serialize({X = 1})\n"
            "CPPVec.Deserialize(v, [7, 8.5]); CPPVec.Deserialize(CPPQuat(), [1, 1, 1])\n"
            "forceData <- CForceInfo.Serialize(CForceInfo()); CForceInfo.Deserialize(CForceInfo(), 3)"));
    const ScriptObject data = Global("data");
    ASSERT_EQ(data.m_Type, uint32_t(SCTYPE_ARRAY));
    ASSERT_EQ(data.Len(), 3);
    for (int i = 0; i < 3; ++i) {
        // The constructor was given integers, yet the array holds floats, as the values come from
        // the native record.
        EXPECT_EQ(data.GetValueAt(i).m_Type, uint32_t(SCTYPE_FLOAT));
        EXPECT_EQ(data.GetValueAt(i).Float(), float(i + 1));
    }
    EXPECT_TRUE(Global("notVec").IsNull());
    EXPECT_TRUE(Global("forceData").IsNull());
    const Vec3 v = *NativeOf<Vec3>(Global("v"));
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 8.5f);
    // The array had only two elements, so Z becomes 0 instead of keeping its earlier 3.
    EXPECT_EQ(v.z, 0.0f);
}

TEST_F(ScriptValueClassesTest, VectorsKeepTheirComponentsInTheValueStream) {
    ASSERT_TRUE(Run("v <- CPPVec(1, 2, 3); both <- [CPPVec(4, 5, 6), CForceInfo(), 9]"));
    ScriptValueBufferWriter writer(g_pScriptVM);
    ASSERT_TRUE(writer.Write(Global("v")));
    std::vector<uint8_t> expected = ScriptValueClassesTestLocal::Bytes(
        {0x0D, 0xF0, 0xAD, 0xBA, 0x0F, 0, 4, 0, 6, 0, 0, 0, 'C', 'P', 'P', 'V', 'e', 'c', 6, 0, 3, 0, 0, 0});
    // Each component adds two bytes and the four bytes of its float. The stream is thus 24 + 3 * 6
    // = 42 bytes long.
    for (float f : {1.0f, 2.0f, 3.0f}) {
        expected.push_back(2);
        expected.push_back(0);
        ScriptValueClassesTestLocal::AppendFloat(expected, f);
    }
    // Comparing the whole buffer pins the layout byte by byte, so a change to the writer that
    // would break stored streams fails here even if the reader was changed along with it.
    EXPECT_EQ(std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size()), expected);

    SCObject back;
    ASSERT_TRUE(ReadScriptValueFromBuffer(g_pScriptVM, writer.Data(), writer.Size(), back));
    const Vec3* read = NativeOf<Vec3>(ScriptObject(back));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->x, 1.0f);
    EXPECT_EQ(read->z, 3.0f);

    // Nested, and next to a force info that is saved without data.
    ScriptValueBufferWriter nested(g_pScriptVM);
    ASSERT_TRUE(nested.Write(Global("both")));
    SCObject array;
    // The array puts a vector with data before a force info without data and a plain integer last.
    // Reading 9 at the end shows that the reader consumed exactly the bytes of both instances; one
    // byte too many or too few would spoil the elements after them.
    ASSERT_TRUE(ReadScriptValueFromBuffer(g_pScriptVM, nested.Data(), nested.Size(), array));
    const ScriptObject list(array);
    EXPECT_EQ(NativeOf<Vec3>(list.GetValueAt(0))->y, 5.0f);
    // Type 2 is the constructor's default, so the force info came back as a newly constructed one.
    EXPECT_EQ(NativeOf<CForceInfo>(list.GetValueAt(1))->m_type, 2);
    EXPECT_EQ(list.GetValueAt(2).Integer(), 9);

    // A stream that holds the class name alone still reads as the constructor's vector.
    const std::vector<uint8_t> nameOnly(expected.begin(), expected.begin() + 18);
    SCObject old;
    ASSERT_TRUE(ReadScriptValueFromBuffer(g_pScriptVM, nameOnly.data(), uint32_t(nameOnly.size()), old));
    const Vec3* zero = NativeOf<Vec3>(ScriptObject(old));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->x + zero->y + zero->z, 0.0f);
}

TEST_F(ScriptValueClassesTest, ContactRecordsCopyAndLeaveTheHeapNearestFirst) {
    ScriptBindRecords::CPhysicsContactInfo a;
    a.material = String("stone");
    a.fallbackMaterial = String("dirt");
    a.hitPos = {1, 2, 3, 4};
    ScriptBindRecords::CPhysicsContactInfo b;
    // Assigning to an existing record exercises the assignment operator; initializing b from a
    // would test the copy constructor instead.
    b = a;
    EXPECT_EQ(b.material.Get(), a.material.Get());  // one shared container each
    EXPECT_EQ(b.fallbackMaterial.Get(), a.fallbackMaterial.Get());
    EXPECT_EQ(b.hitPos[3], 4.0f);

    // Distances over all four components: w alone tells the last two apart.
    const float keys[][4] = {{5, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 4}, {2, 0, 0, 0}};
    std::vector<ScriptBindRecords::CPhysicsContactInfo> heap(6);
    for (size_t i = 0; i < heap.size(); ++i) heap[i].hitPos = {keys[i][0], keys[i][1], keys[i][2], keys[i][3]};
    const Vec4 origin{0, 0, 0, 0};
    MakeContactHeap(heap.data(), heap.data() + heap.size(), origin);
    std::vector<float> order;
    // Each round works on the first n records. The nearest is at the front, and the pop moves it
    // to index n - 1 and restores the heap over the rest. In the first round n is 6, so the record
    // at distance 1 ends up at index 5, outside the next round's range.
    for (size_t n = heap.size(); n > 0; --n) {
        order.push_back(ContactDistanceSquared(heap[0], origin));
        PopNearestContact(heap.data(), heap.data() + n, origin);
        EXPECT_EQ(ContactDistanceSquared(heap[n - 1], origin), order.back());
    }
    // Small whole numbers square exactly in floats, so exact comparison is fine. The two records
    // at squared distance 4 may leave in either order.
    EXPECT_EQ(order, (std::vector<float>{1, 4, 4, 9, 16, 25}));
}

TEST_F(ScriptValueClassesTest, ContactHitVariableAndDefaults) {
    // The script reads Hit before setting it, so "hit" holds the default false, while the true
    // found in the record below shows that the assignment reached the native field.
    ASSERT_TRUE(Run("c <- CPhysicsContactInfo(); hit <- c.Hit; c.Hit = true"));
    EXPECT_FALSE(Global("hit").Bool());
    const ScriptBindRecords::CPhysicsContactInfo* c = NativeOf<ScriptBindRecords::CPhysicsContactInfo>(Global("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Hit);
    // A new contact names no bone, marked by -1, as 0 is used as a bone value elsewhere in these
    // records.
    EXPECT_EQ(c->entityInfo.bone, -1);
    EXPECT_TRUE(c->material.IsEmpty());
}

}  // namespace
