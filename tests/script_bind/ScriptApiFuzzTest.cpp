// Every row of the API table called with wrong, missing and extra arguments and on wrong receivers.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "../platform/TempFolder.h"
#include "ScriptBindToys.h"
#include "anim/AnimEvents.h"
#include "anim/AnimScriptApi.h"
#include "saves/SaveSystem.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"
#include "ui/UIFormsManager.h"
#include "ui/UIItem.h"
#include "world/effects/MaterialParamUpdaters.h"
#include "world/script/ScriptEffectEntities.h"
#include "world/script/ScriptWorldClasses.h"

namespace ScriptApiFuzzTestLocal {

using ScriptBind::EScriptMemberKind;

struct FuzzRow {
    std::string cls;
    EScriptMemberKind kind;
    std::string name;
    std::vector<std::string> words;  // argument words; empty for a constructor that reads any arguments
    bool anyArgs = false;
    uint32_t flags = 0;
};

// The rows a call can be made with, from every family of the table.
class CFuzzSink : public ScriptBind::IScriptApiSink {
public:
    std::vector<FuzzRow> rows;
    void AddRow(uintptr_t, const char* className, const ScriptBind::ScriptApiRow& row) override {
        if (row.kind == EScriptMemberKind::Attr || row.kind == EScriptMemberKind::Var) return;
        FuzzRow r{className, row.kind, row.name, {}, row.describe == nullptr, row.flags};
        if (row.describe) {
            ScriptBind::CSignatureText text;
            row.describe(text);
            const std::string s = text.text;
            const std::string inner = s.substr(1, s.find(')') - 1);
            for (size_t at = 0; !inner.empty() && at != std::string::npos;) {
                const size_t comma = inner.find(", ", at);
                r.words.push_back(inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                at = comma == std::string::npos ? comma : comma + 2;
            }
        }
        rows.push_back(r);
    }
};

bool IsClassWord(const std::string& word) {
    return word != "int" && word != "float" && word != "bool" && word != "string" && word != "object" &&
           word != "userpointer";
}

// The error the binder gives for `value` (an expression of the table below) as argument word `word`; "" when
// it is accepted.
// Classes whose objects only the engine makes (no constructor, or one that binds none): their good values are
// the null instances, so a row that does not take null refuses them.
bool HoldsNoLiveObject(const std::string& cls) {
    return cls == "CAudioVolume" || cls == "CSoundInstance" || cls == "CAgent" || cls == "CTriggerZone" ||
           cls == "CMoveableTriggerZone" || cls == "CBehavior" || cls == "CBehaviorCreature" ||
           cls == "CBehaviorFlyer" || cls == "CBehaviorCustom" || cls == "CSteeringAgent";
}

// Classes whose static constructor makes a live object: the call that makes one.
std::string StaticConstruction(const std::string& cls) {
    if (cls == "CPhysicsSystemController") return "CPhysicsSystemController(7)";
    return "";
}

std::string ArgumentError(const std::string& word, const std::string& value, bool nullOk) {
    const bool number = value == "1" || value == "1.5";
    if (word == "object") return "";
    if (word == "int") return number ? "" : "wrong argument type, expected 'integer'";
    if (word == "float") return number ? "" : "wrong argument type, expected 'float'";
    if (word == "bool") return value == "true" ? "" : "wrong argument type, expected 'bool'";
    if (word == "string") return value == "\"s\"" ? "" : "wrong argument type, expected 'string'";
    if (word == "userpointer") return value == "good_userpointer" ? "" : "wrong argument type, expected 'userdata'";
    if (value == "good_" + word && !HoldsNoLiveObject(word)) return "";
    if (value == "good_" + word) return nullOk ? "" : "the native object is null or deleted";
    if (value == "null") return nullOk ? "" : "the object is not a class instance";
    if (value == "nullOf_" + word) return nullOk ? "" : "the native object is null or deleted";
    if (value.rfind("nullOf_", 0) == 0 || value.rfind("good_", 0) == 0 || value == "fuzzForeign")
        return "invalid type tag";
    return "the object is not a class instance";
}

std::string Join(const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out;
}

struct FuzzCall {
    std::string expression;
    std::string expected;  // "" for success, else the start of the error
};

}  // namespace ScriptApiFuzzTestLocal

namespace {

using ScriptApiFuzzTestLocal::ArgumentError;
using ScriptApiFuzzTestLocal::CFuzzSink;
using ScriptApiFuzzTestLocal::EScriptMemberKind;
using ScriptApiFuzzTestLocal::FuzzCall;
using ScriptApiFuzzTestLocal::FuzzRow;
using ScriptApiFuzzTestLocal::IsClassWord;
using ScriptApiFuzzTestLocal::Join;

class ScriptApiFuzzTest : public ScriptBindToyTest {
protected:
    void TearDown() override {
        // The nodes' event cursors go before the shared event lists the rows made.
        m_animSkeleton.Destroy();
        CAnimEvents::Shutdown();
        CMaterialParamUpdater::DropAll();  // the skinned mesh rows made some
        ScriptBindToyTest::TearDown();
        // The tweak and tree-window rows opened windows: the forms manager lets them go, then their items go.
        GetUIFormsManager().Shutdown();
        CUIItem::FlushReleaseList();
    }
    // A live object for class word `cls` where one can be made; otherwise the instance holds null.
    void MakeValues(const std::string& cls) {
        if (m_made.count(cls)) return;
        m_made.insert(cls);
        ASSERT_TRUE(ScriptBind::CreateNativeClassInstance(g_pScriptVM, cls.c_str(), nullptr)) << cls;
        Root().SetObjectByName(("nullOf_" + cls).c_str(), g_pScriptVM->Top());
        g_pScriptVM->Pop();
        const ScriptBind::ScriptClassInfo* info = ScriptBind::FindScriptClassByName(cls.c_str());
        ASSERT_NE(info, nullptr) << cls;
        if (CEntity* entity = LiveEntity(cls)) {
            ASSERT_TRUE(ScriptBind::PushEngineObject(g_pScriptVM, cls.c_str(), entity));
            Root().SetObjectByName(("good_" + cls).c_str(), g_pScriptVM->Top());
            g_pScriptVM->Pop();
        } else if (PushLiveAnimObject(cls)) {
            Root().SetObjectByName(("good_" + cls).c_str(), g_pScriptVM->Top());
            g_pScriptVM->Pop();
        } else if (info->constructor == ScriptBind::EScriptConstructor::Default ||
                   info->constructor == ScriptBind::EScriptConstructor::AnyArgs) {
            ASSERT_TRUE(Run("good_" + cls + " <- " + cls + "()")) << cls;
        } else if (!ScriptApiFuzzTestLocal::StaticConstruction(cls).empty()) {
            ASSERT_TRUE(Run("good_" + cls + " <- " + ScriptApiFuzzTestLocal::StaticConstruction(cls))) << cls;
        } else {
            Root().SetObjectByName(("good_" + cls).c_str(), Global(("nullOf_" + cls).c_str()));
        }
    }

    // Runs the calls in one script and checks each outcome.
    void RunCalls(const FuzzRow& row, const std::vector<FuzzCall>& calls) {
        std::string script = "fuzzResults <- []\nlocal calls = [\n";
        for (const FuzzCall& c : calls) script += "  function() { " + c.expression + " },\n";
        script +=
            "]\nforeach (c in calls) { try { c(); fuzzResults.append(\"<none>\") } catch (e) { "
            "fuzzResults.append(typeof e == \"string\" ? e : \"<not a string>\") } }\n";
        ASSERT_TRUE(Run(script)) << row.cls << "." << row.name;
        const ScriptObject results = Global("fuzzResults");
        ASSERT_EQ(results.Len(), int32_t(calls.size())) << row.cls << "." << row.name;
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::string got = sc_objtostring(results.GetValueAt(int32_t(i)));
            const std::string& want = calls[i].expected;
            if (want.empty()) {
                EXPECT_EQ(got, "<none>") << calls[i].expression;
            } else if (want == "*") {
                EXPECT_TRUE(got == "<none>" || got.find("Constructor arguments") != std::string::npos)
                    << calls[i].expression << ": " << got;
            } else {
                EXPECT_EQ(got.substr(0, want.size()), want) << calls[i].expression;
            }
            ++m_checked;
        }
    }

    // The engine objects the rows can be given live.
    CEntity* LiveEntity(const std::string& cls) {
        if (cls == "CEntity") return &m_entity;
        if (cls == "CEntitySkinnedMesh") return &m_skinnedMesh;
        if (cls == "CEntityCable") return &m_cable;
        // SetTemplate takes a lightning as its first argument.
        if (cls == "CEntityLightning") return &m_lightning;
        return nullptr;
    }

    // The animation objects the rows can be given live: a skeleton without packfile and nodes of it.
    bool PushLiveAnimObject(const std::string& cls) {
        HSCRIPTVM v = g_pScriptVM;
        if (cls == "CAnimAnimatedSkeleton") return ScriptBind::PushEngineObject(v, cls.c_str(), &m_animSkeleton);
        if (cls == "CAnimNode" || cls == "CAnimNodeBlend")
            return ScriptBind::PushEngineObject(v, cls.c_str(), new CAnimNodeBlend(&m_animSkeleton));
        if (cls == "CAnimNodeSelect")
            return ScriptBind::PushEngineObject(v, cls.c_str(), new CAnimNodeSelect(&m_animSkeleton));
        if (cls == "CAnimNodeOverride")
            return ScriptBind::PushEngineObject(v, cls.c_str(),
                                                new CAnimNodeOverride(&m_animSkeleton, nullptr, nullptr));
        if (cls == "CAnimNodeAnimation")
            return ScriptBind::PushEngineObject(v, cls.c_str(),
                                                new CAnimNodeAnimation(&m_animSkeleton, String("x"), true));
        if (cls == "CAnimNodeAnimationSlot")
            return ScriptBind::PushEngineObject(v, cls.c_str(), new CAnimNodeAnimationSlot(&m_animSkeleton));
        return false;
    }
    static bool IsLiveAnimClass(const std::string& cls) {
        return cls.rfind("CAnimNode", 0) == 0 || cls == "CAnimAnimatedSkeleton";
    }

    CAnimAnimatedSkeleton m_animSkeleton;
    CEntity m_entity;
    CEntitySkinnedMesh m_skinnedMesh;
    CEntityCable m_cable;
    CEntityLightning m_lightning;
    std::set<std::string> m_made;
    size_t m_checked = 0;
};

TEST_F(ScriptApiFuzzTest, EveryRowSurvivesWrongArgumentsAndReceivers) {
    // Rows that write files write them into a folder of the test's own.
    TempFolder folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.Root().c_str()), 0);
    struct Restore {
        const char* path;
        ~Restore() { (void)!chdir(path); }
    } restore{previous};
    struct CloseSaveBlock {
        ~CloseSaveBlock() { g_saveSystem.EndBinary(); }  // the save writer rows open the global block
    } closeSaveBlock;
    CFuzzSink sink;
    uint32_t count = 0;
    const ScriptBind::ScriptApiVisitor* families = ScriptBind::GetScriptApiFamilies(count);
    for (uint32_t i = 0; i < count; ++i) families[i](sink);
    ASSERT_TRUE(Run("fuzzForeign <- TValue()"));
    // Scripts only get user pointers from the engine: one that names no engine object.
    static int userPointerTarget = 0;
    Root().SetObjectByName("good_userpointer", SCObject::UserPointer(&userPointerTarget));
    MakeValues("CEntity");
    const std::vector<std::string> kinds = {"null", "1", "1.5", "true", "\"s\"", "{}", "[]", "fuzzForeign"};

    for (const FuzzRow& row : sink.rows) {
        MakeValues(row.cls);
        for (const std::string& word : row.words)
            if (IsClassWord(word)) MakeValues(word);
        std::vector<FuzzCall> calls;
        if (row.anyArgs) {
            // Counts 0 to 12 of numbers, and one argument of each kind: success or the constructor's refusal.
            std::vector<std::string> numbers;
            for (int n = 0; n <= 12; ++n) {
                calls.push_back({"return " + row.cls + "(" + Join(numbers) + ")", "*"});
                numbers.push_back(n % 2 ? "1.5" : "2");
            }
            for (const std::string& k : kinds) calls.push_back({"return " + row.cls + "(" + k + ")", "*"});
            calls.push_back({"return " + row.cls + "(nullOf_" + row.cls + ")", "*"});
            RunCalls(row, calls);
            continue;
        }
        // The good arguments, then each replaced by every kind of value.
        std::vector<std::string> good;
        for (const std::string& word : row.words) {
            if (word == "int")
                good.push_back("1");
            else if (word == "float")
                good.push_back("1.5");
            else if (word == "bool")
                good.push_back("true");
            else if (word == "string")
                good.push_back("\"s\"");
            else if (word == "object")
                good.push_back("{}");
            else
                good.push_back("good_" + word);
        }
        // The error of an argument list: the leftmost refused argument, after the count.
        auto expect = [&](const std::vector<std::string>& args) -> std::string {
            if (args.size() < row.words.size()) return "wrong number of parameters";
            for (size_t i = 0; i < row.words.size(); ++i) {
                // QMenu.SetCurrentAchievement counts any first argument that is not a bool as false.
                const bool looseBool = row.cls == "QMenu" && row.name == "SetCurrentAchievement" && i == 0;
                const std::string e = ArgumentError(looseBool ? "object" : row.words[i], args[i], (row.flags >> i) & 1);
                if (!e.empty()) return e;
            }
            return "";
        };
        std::vector<std::vector<std::string>> lists = {good};
        for (size_t i = 0; i < good.size(); ++i) {
            std::vector<std::string> variants = kinds;
            variants.push_back("nullOf_" + (IsClassWord(row.words[i]) ? row.words[i] : std::string("CEntity")));
            for (const std::string& k : variants) {
                std::vector<std::string> args = good;
                args[i] = k;
                lists.push_back(args);
            }
        }
        if (!good.empty()) lists.push_back(std::vector<std::string>(good.begin(), good.end() - 1));
        std::vector<std::string> extra = good;
        extra.push_back("1");
        extra.push_back("\"extra\"");
        lists.push_back(extra);

        const std::string member = row.cls + "." + row.name;
        for (const auto& args : lists) {
            const std::string e = expect(args);
            const std::string list = args.empty() ? "" : ", " + Join(args);
            if (row.kind == EScriptMemberKind::Ctor) {
                calls.push_back({"return " + row.cls + "(" + Join(args) + ")", e});
            } else if (row.kind == EScriptMemberKind::Static) {
                // Slot 1 is ignored: the class, null and a foreign instance all serve.
                calls.push_back({"return " + member + "(" + Join(args) + ")", e});
                calls.push_back({"return " + member + ".call(null" + list + ")", e});
                calls.push_back({"return " + member + ".call(fuzzForeign" + list + ")", e});
            } else {
                const bool live = LiveEntity(row.cls) || IsLiveAnimClass(row.cls) ||
                                  !ScriptApiFuzzTestLocal::StaticConstruction(row.cls).empty() ||
                                  (!ScriptApiFuzzTestLocal::HoldsNoLiveObject(row.cls) && [&] {
                                      const ScriptBind::ScriptClassInfo* info =
                                          ScriptBind::FindScriptClassByName(row.cls.c_str());
                                      return info->constructor == ScriptBind::EScriptConstructor::Default ||
                                             info->constructor == ScriptBind::EScriptConstructor::AnyArgs;
                                  }());
                calls.push_back({"return good_" + row.cls + "." + row.name + "(" + Join(args) + ")",
                                 live ? e : "the native object is null or deleted"});
                calls.push_back({"return " + member + "(" + Join(args) + ")", "the object is not a class instance"});
                calls.push_back({"return " + member + ".call(null" + list + ")", "the object is not a class instance"});
                calls.push_back({"return " + member + ".call(fuzzForeign" + list + ")", "Invalid Instance Type"});
            }
        }
        RunCalls(row, calls);
    }
    EXPECT_GT(m_checked, 500u);  // the six value classes alone make more
}

}  // namespace
