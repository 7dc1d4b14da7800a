// Script-value stream with classes written in script: Serialize/Deserialize methods and plain fields.
#include <algorithm>
#include <cstring>
#include <string>

#include "ScriptVMFixture.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"
#include "script/vm/ScriptValueReader.h"
#include "script/vm/ScriptValueWriter.h"

namespace {

class ValueStreamScriptTest : public ScriptVMTest {
protected:
    // Compiles and runs the source with the root table as this.
    void Run(const char* source) {
        SCBufState buf{source, 0, int32_t(strlen(source))};
        ASSERT_EQ(sc_compile(v, &SCBufReader, &buf, "test", false), SC_OK) << LastError();
        SCObject fn(v->Top());
        v->Pop();
        const int32_t top = v->m_nTop;
        v->Push(v->m_RootTable);
        SCObject out;
        ASSERT_TRUE(v->Call(fn, 1, top, out, false)) << LastError();
        v->Pop();
    }
    SCObject Global(const char* name) {
        SCObject val;
        v->m_RootTable.Table()->Get(Str(name), val);
        return val;
    }
    SCObject Member(const SCObject& self, const char* name) {
        SCObject val;
        v->Get(self, Str(name), val, false, false);
        return val;
    }
    std::string Text(const SCObject& s) { return s.IsString() ? s.String()->Text() : "<not a string>"; }
};

const char kClasses[] = R"(
g_log <- ""
class Saved {
  data = null
  constructor() { ::g_log += "c" }
  function Serialize() { return { d = data, n = 3 } }
  function Deserialize(v) { ::g_log += "d" + v.n; data = v.d }
}
class Plain {
  x = 1
  y = "two"
  static K = 5
  constructor() { ::g_log += "p" }
  function f() { return x }
}
local s = Saved()
s.data = [1, 2, "three"]
local p = Plain()
p.x = 42
p.y = 2.5
value <- { saved = s, plain = p, fn = function() { return 1 }, list = [s, p] }
)";

TEST_F(ValueStreamScriptTest, ScriptClassesRoundTrip) {
    Run(kClasses);
    ScriptValueBufferWriter w(v);
    ASSERT_TRUE(w.Write(Global("value")));
    v->m_RootTable.Table()->Set(Str("g_log"), Str(""));

    SCObject out;
    ASSERT_TRUE(ReadScriptValueFromBuffer(v, w.Data(), w.Size(), out));
    // Each instance in the stream is a new instance; each Saved ran its constructor once, then Deserialize.
    const std::string log = Text(Global("g_log"));
    EXPECT_EQ(log.size(), 8u) << log;
    for (size_t i = log.find('d'); i != std::string::npos; i = log.find('d', i + 1)) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(log[i - 1], 'c') << log;
        EXPECT_EQ(log[i + 1], '3') << log;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), 'p'), 2) << log;

    SCObject saved = Member(out, "saved");
    ASSERT_EQ(saved.m_Type, SCTYPE_INSTANCE);
    EXPECT_TRUE(saved.Instance()->m_pClass == Global("Saved").Class());
    SCObject data = Member(saved, "data");
    ASSERT_EQ(data.m_Type, SCTYPE_ARRAY);
    EXPECT_TRUE(v->DeepEqual(data, Member(Member(Global("value"), "saved"), "data")));

    SCObject plain = Member(out, "plain");
    ASSERT_EQ(plain.m_Type, SCTYPE_INSTANCE);
    EXPECT_EQ(Member(plain, "x").Integer(), 42);
    EXPECT_TRUE(Member(plain, "y").RawEquals(SCObject(2.5f)));
    // The static value was written but is no field: it stays the class's.
    EXPECT_EQ(Member(plain, "K").Integer(), 5);

    // The function came back as its text, and the read as a whole succeeded.
    SCObject fnText;
    v->ToString(Member(Global("value"), "fn"), fnText);
    EXPECT_TRUE(Member(out, "fn").RawEquals(fnText));

    SCObject list = Member(out, "list");
    ASSERT_EQ(list.m_Type, SCTYPE_ARRAY);
    EXPECT_EQ(list.Array()->Size(), 2u);

    // Without the function (now a string), writing what was read gives the same bytes as the original.
    out.Table()->Remove(Str("fn"));
    Global("value").Table()->Remove(Str("fn"));
    ScriptValueBufferWriter original(v), again(v);
    ASSERT_TRUE(original.Write(Global("value")));
    ASSERT_TRUE(again.Write(out));
    ASSERT_EQ(again.Size(), original.Size());
    EXPECT_EQ(memcmp(again.Data(), original.Data(), original.Size()), 0);
}

// A script error inside Deserialize reaches the error handler and the read goes on.
TEST_F(ValueStreamScriptTest, FailingDeserializeDoesNotStopTheRead) {
    Run(R"(
class Bad {
  constructor() {}
  function Serialize() { return 1 }
  function Deserialize(v) { throw "broken" }
}
value <- [Bad(), 7]
)");
    ScriptValueBufferWriter w(v);
    ASSERT_TRUE(w.Write(Global("value")));
    SCObject out;
    ASSERT_TRUE(ReadScriptValueFromBuffer(v, w.Data(), w.Size(), out));
    SCObject second;
    out.Array()->Get(1, second);
    EXPECT_EQ(second.Integer(), 7);
    EXPECT_EQ(v->m_nTop, 0);
}

}  // namespace
