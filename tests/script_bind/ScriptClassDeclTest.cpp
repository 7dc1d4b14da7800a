// The declared script classes: table, tags, bases, hierarchy arrays, default constructors and native functions.
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "ScriptBindFixture.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptClassTable.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCArray.h"

namespace {

using ScriptBind::EScriptClass;
using ScriptBind::EScriptConstructor;

// One line of the data file, split at its tabs. `base` is "-" for a class without a base, and
// `constructor` is one of the words that ConstructorWord returns, so a row can be compared with
// the compiled table as plain text.
struct ClassRow {
    int index;
    std::string name, base, constructor;
};

// Blank lines and lines starting with '#' are skipped. A file that can't be opened gives an empty
// vector instead of an error, so the caller has to check the row count before it loops, or a
// missing file would pass unnoticed.
std::vector<ClassRow> ReadClassRows() {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/data/api-classes.tsv");
    std::vector<ClassRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ClassRow row;
        std::string index;
        // Each field ends at a tab and the last one at the end of the line. A line with too few
        // fields leaves the later strings empty, and a fifth field would be ignored.
        std::getline(fields, index, '\t');
        std::getline(fields, row.name, '\t');
        std::getline(fields, row.base, '\t');
        std::getline(fields, row.constructor, '\t');
        // std::stoi throws when the index field is empty or doesn't start with a number, so a
        // malformed row ends the test instead of being read as index 0.
        row.index = std::stoi(index);
        rows.push_back(row);
    }
    return rows;
}

// Maps the enum to the spelling used in the data file. The "?" is reached by a value outside the
// four cases and matches none of their words, so a new kind needs its word both here and in the
// file.
const char* ConstructorWord(EScriptConstructor kind) {
    switch (kind) {
        case EScriptConstructor::Default:
            return "default";
        case EScriptConstructor::AnyArgs:
            return "any";
        case EScriptConstructor::Static:
            return "static";
        case EScriptConstructor::None:
            return "none";
    }
    return "?";
}

TEST(ScriptClassTableTest, MatchesTheApiTableRowForRow) {
    const std::vector<ClassRow> rows = ReadClassRows();
    // Equal sizes together with a lookup for each file row catch a class added on one side only.
    // This is an assertion because the loop below says little once the counts differ.
    ASSERT_EQ(rows.size(), size_t(ScriptBind::kScriptClassCount));
    for (const ClassRow& row : rows) {
        const ScriptBind::ScriptClassInfo* info = ScriptBind::FindScriptClass(uint32_t(row.index));
        ASSERT_NE(info, nullptr) << row.name;
        EXPECT_EQ(info->name, row.name);
        EXPECT_EQ(info->baseName ? std::string(info->baseName) : std::string("-"), row.base) << row.name;
        EXPECT_STREQ(ConstructorWord(info->constructor), row.constructor.c_str()) << row.name;
        // The lookup by name has to return the same table entry as the lookup by index, not just
        // an equal one. Two entries sharing a name would fail here.
        EXPECT_EQ(ScriptBind::FindScriptClassByName(row.name.c_str()), info);
    }
    // Indices start at 1, so 0 finds nothing. The literal 72 stands for an index past the end and
    // has to be raised if the table grows to include it.
    EXPECT_EQ(ScriptBind::FindScriptClass(0), nullptr);
    EXPECT_EQ(ScriptBind::FindScriptClass(72), nullptr);
    EXPECT_EQ(ScriptBind::FindScriptClassByName("CWorld"), nullptr);
}

TEST_F(ScriptBindTest, StartupDeclaresEveryClassWithItsOwnTagAndBase) {
    std::set<void*> tags;
    for (uint32_t i = 0; i < ScriptBind::kScriptClassCount; ++i) {
        const ScriptBind::ScriptClassInfo& row = ScriptBind::GetScriptClassTable()[i];
        const ScriptObject cls = Global(row.name);
        ASSERT_EQ(cls.m_Type, uint32_t(SCTYPE_CLASS)) << row.name;
        // The tag is the one-based table position cast to a pointer: the class at position 0 has
        // tag 1. Reordering the table therefore changes the tags, and no declared class has a null
        // tag.
        EXPECT_EQ(TagOf(cls), reinterpret_cast<void*>(uintptr_t(i + 1))) << row.name;
        tags.insert(TagOf(cls));
        SCClass* base = cls.Class()->m_pBase;
        if (row.baseName) {
            ASSERT_NE(base, nullptr) << row.name;
            // Bases are compared by class pointer, which proves that the derived class was built
            // on the very object that the root table holds under the base's name.
            EXPECT_EQ(base, Global(row.baseName).Class()) << row.name;
        } else {
            EXPECT_EQ(base, nullptr) << row.name;
        }
        EXPECT_EQ(cls.GetInt(ScriptNames::m_ci), -1) << row.name;
        EXPECT_EQ(cls.GetValue(ScriptNames::m_ot).m_Type, uint32_t(SCTYPE_TABLE)) << row.name;
        // The slot has to be absent for kind None, since its mere presence would change what a
        // script gets when it calls the class.
        EXPECT_EQ(cls.Exists("constructor"), row.constructor != EScriptConstructor::None) << row.name;
    }
    // No two classes share a tag: a namespace never passes for a water volume.
    EXPECT_EQ(tags.size(), size_t(ScriptBind::kScriptClassCount));
    EXPECT_NE(TagOf(Global("QSystem")), TagOf(Global("Debug")));
    EXPECT_NE(TagOf(Global("CPhysicsWater")), TagOf(Global("QSystem")));
    EXPECT_EQ(Top(), 0);
}

// Payloads are compared throughout, so equality means the same script object and not an equal
// copy. Position i of the array has to hold the i-th declared class, so a class declared in the
// middle of a hierarchy shifts the later positions and needs its place in this list.
TEST_F(ScriptBindTest, HierarchiesShareOneClassArrayInDeclarationOrder) {
    const ScriptObject entityArray = Global("CEntity").GetValue(ScriptNames::m_ca);
    ASSERT_EQ(entityArray.m_Type, uint32_t(SCTYPE_ARRAY));
    EXPECT_EQ(Global("CEntityFlare").GetValue(ScriptNames::m_ca).m_Payload, entityArray.m_Payload);
    const std::vector<const char*> entities = {"CEntity",          "CEntityLight",    "CEntitySkinnedMesh",
                                               "CEntityLightning", "CEntityCable",    "CEntityFogVolume",
                                               "CEntityRainBox",   "CEntityOccluder", "CEntityParticleEmitter",
                                               "CEntityAnimatix",  "CEntityFlare"};
    ASSERT_EQ(entityArray.Len(), int32_t(entities.size()));
    for (size_t i = 0; i < entities.size(); ++i)
        EXPECT_EQ(entityArray.GetValueAt(int32_t(i)).m_Payload, Global(entities[i]).m_Payload) << entities[i];

    // Each row names the first class, the last class and the array length. For CBehavior with 4
    // classes, position 3 must hold CBehaviorCustom. A class without relatives is its own root and
    // last, with length 1.
    const struct {
        const char* root;
        const char* last;
        int32_t count;
    } hierarchies[] = {{"CBehavior", "CBehaviorCustom", 4},
                       {"CTriggerZone", "CMoveableTriggerZone", 2},
                       {"CAnimNode", "CAnimNodeSelect", 6},
                       {"CString", "CString", 1},
                       {"QSystem", "QSystem", 1}};
    for (const auto& h : hierarchies) {
        const ScriptObject array = Global(h.root).GetValue(ScriptNames::m_ca);
        EXPECT_EQ(array.Len(), h.count) << h.root;
        EXPECT_EQ(Global(h.last).GetValue(ScriptNames::m_ca).m_Payload, array.m_Payload) << h.root;
        EXPECT_EQ(array.GetValueAt(h.count - 1).m_Payload, Global(h.last).m_Payload) << h.root;
    }
    // A derived class keeps the object table of its base; unrelated classes have their own.
    EXPECT_EQ(Global("CEntityLight").GetValue(ScriptNames::m_ot).m_Payload,
              Global("CEntity").GetValue(ScriptNames::m_ot).m_Payload);
    EXPECT_NE(Global("CAgent").GetValue(ScriptNames::m_ot).m_Payload,
              Global("CEntity").GetValue(ScriptNames::m_ot).m_Payload);
    EXPECT_EQ(Global("CString").GetValue(ScriptNames::m_ot).Len(), 0);
}

TEST_F(ScriptBindTest, DefaultConstructorTakesNoArgumentsAndNoneMakesAnEmptyInstance) {
    ASSERT_TRUE(
        Run("try { bad <- CString(\"x\") } catch (e) { badError <- e }\n"
            "good <- CString(); ns <- QSystem(); entity <- CEntity()"));
    // The constructor throws before the assignment happens, so the root table has no slot "bad" at
    // all, which the next check confirms.
    EXPECT_EQ(GlobalText("badError"), "wrong number of parameters");
    EXPECT_FALSE(Root().Exists("bad"));

    // A constructed instance owns an object filed under its class's tag in an object table of its own.
    for (const char* name : {"good", "ns"}) {
        const ScriptObject inst = Global(name);
        SCInstance* raw = AsInstance(inst);
        ASSERT_NE(raw, nullptr) << name;
        EXPECT_NE(raw->m_pUserPointer, nullptr) << name;
        EXPECT_NE(raw->m_pHook, nullptr) << name;
        const ScriptObject table = inst.GetValue(ScriptNames::m_ot);
        EXPECT_EQ(table.Len(), 1) << name;
        // The object table is keyed by the class tag as an integer, so the lookup converts the tag
        // the same way. The class with tag 1 has its object under key 1.
        ScriptObject key;
        key = int32_t(uintptr_t(TagOf(inst)));
        EXPECT_EQ(table.GetValue(key).UserPointer(), raw->m_pUserPointer) << name;
        ScriptObject cls(SCObject(raw->m_pClass));
        // The constructor must give the instance a table of its own. Were it filed in the class's
        // table, a second instance would replace the first one's entry, because both use the same
        // tag as key.
        EXPECT_NE(table.m_Payload, cls.GetValue(ScriptNames::m_ot).m_Payload) << name;
        EXPECT_EQ(inst.GetInt(ScriptNames::m_ci), -1) << name;
    }
    // A class without constructor gives an instance with nothing behind it and the class's empty table.
    const ScriptObject entity = Global("entity");
    ASSERT_NE(AsInstance(entity), nullptr);
    EXPECT_EQ(AsInstance(entity)->m_pUserPointer, nullptr);
    EXPECT_EQ(AsInstance(entity)->m_pHook, nullptr);
    EXPECT_EQ(entity.GetValue(ScriptNames::m_ot).m_Payload, Global("CEntity").GetValue(ScriptNames::m_ot).m_Payload);
}

class ScriptClassDeclToyTest : public ScriptBindTest {};

// The failure is checked at both levels. RegisterClassType reports it by returning false, while
// CScriptClassDecl has no result to return, so a null GetClass() is the sign a caller must test.
// Both have to leave the stack height as it was.
TEST_F(ScriptClassDeclToyTest, ABaseMissingFromTheRootCreatesNothing) {
    const int32_t top = Top();
    ScriptObject out;
    EXPECT_FALSE(ScriptBind::RegisterClassType(vm(), out, reinterpret_cast<void*>(300), "TOrphan", "TNoSuchBase"));
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(Top(), top);
    EXPECT_FALSE(Root().Exists("TOrphan"));

    ScriptBind::CScriptClassDecl decl(vm(), "TOrphan", "TNoSuchBase", reinterpret_cast<void*>(300));
    EXPECT_TRUE(decl.GetClass().IsNull());
    EXPECT_FALSE(Root().Exists("TOrphan"));
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptClassDeclToyTest, AnInheritedClassArrayThatIsNoArrayGetsNoAppend) {
    ScriptBind::CScriptClassDecl base(vm(), "TBase", nullptr, reinterpret_cast<void*>(301));
    ASSERT_FALSE(base.GetClass().IsNull());
    ScriptObject notAnArray;
    notAnArray = int32_t(7);
    ScriptObject baseClass = base.GetClass();
    // The replacement has to happen before the derived class is declared, because that declaration
    // is what reads the inherited slot. The derived class then sees the integer 7 where an array
    // would normally be.
    baseClass.SetValue(ScriptNames::m_ca, notAnArray);
    // Clears whatever error is pending, so that the LastError check below speaks only for the
    // derived declaration.
    sc_clearerror(vm());
    const int32_t top = Top();
    ScriptBind::CScriptClassDecl derived(vm(), "TDerived", "TBase", reinterpret_cast<void*>(302));
    ASSERT_FALSE(derived.GetClass().IsNull());
    EXPECT_EQ(derived.GetClass().GetInt(ScriptNames::m_ca), 7);
    EXPECT_EQ(derived.GetClass().GetInt(ScriptNames::m_ci), -1);
    EXPECT_EQ(LastError(), "<none>");
    EXPECT_EQ(Top(), top);
}

// Returns the number of slots in its frame, `this` included, so a call without arguments gives 1.
// The count is taken before the push and doesn't include the result. Returning 1 tells the machine
// that one result is on the stack.
int32_t CountingFunction(HSCRIPTVM v) {
    sc_pushinteger(v, v->m_nTop - v->m_nStackBase);
    return 1;
}

TEST_F(ScriptClassDeclToyTest, CreateFunctionChecksParametersByMask) {
    std::string longMask;
    for (int i = 0; i < 40; ++i) longMask += "i";  // 45 parameters with this: past any fixed buffer
    const struct {
        const char* name;
        const char* mask;
    } functions[] = {{"noMask", nullptr}, {"anyArgs", "*"}, {"twoInts", "ii"}, {"longMask", longMask.c_str()}};
    ScriptObject table = ScriptVM::CreateTable();
    for (const auto& f : functions) {
        // CreateFunction stores the closure under its name in the table on top of the stack, which
        // is how the script below finds it in `fns`. The Pop after it removes the table again.
        vm()->Push(table);
        ScriptObject closure;
        EXPECT_TRUE(ScriptVM::CreateFunction(closure, CountingFunction, f.name, f.mask)) << f.name;
        EXPECT_EQ(closure.m_Type, uint32_t(SCTYPE_NATIVECLOSURE)) << f.name;
        vm()->Pop();
    }
    Root().SetValue(ScriptVM::CreateString("fns"), table);
    std::string longCall = "longResult <- fns.longMask(";
    for (int i = 0; i < 40; ++i) longCall += i ? ",1" : "1";
    longCall += ")";
    // Each failing call has its own try block, so one error doesn't stop the calls after it. A
    // null mask still checks the count, so noMask(1) fails, while "*" accepts any arguments.
    ASSERT_TRUE(Run("a <- fns.noMask(); b <- fns.anyArgs(1, \"x\", null); c <- fns.twoInts(1, 2)\n" + longCall +
                    "\ntry { fns.noMask(1) } catch (e) { noMaskError <- e }"
                    "\ntry { fns.twoInts(1) } catch (e) { countError <- e }"
                    "\ntry { fns.twoInts(1, \"x\") } catch (e) { typeError <- e }"));
    EXPECT_EQ(Global("a").Integer(), 1);
    EXPECT_EQ(Global("b").Integer(), 4);
    EXPECT_EQ(Global("c").Integer(), 3);
    // Forty arguments and `this` make 41.
    EXPECT_EQ(Global("longResult").Integer(), 41);
    EXPECT_EQ(GlobalText("noMaskError"), "wrong number of parameters");
    EXPECT_EQ(GlobalText("countError"), "wrong number of parameters");
    // The wording of the type error is left open; the check asks only that the caught error is a
    // string.
    EXPECT_NE(GlobalText("typeError"), "<not a string>");
}

}  // namespace
