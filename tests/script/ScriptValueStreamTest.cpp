// Script-value stream: byte layouts, payloads, instances, class lookup rules and damaged input.
#include <cstring>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "ScriptVMFixture.h"
#include "core/FilePosix.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"
#include "script/vm/ScriptValueFileWriter.h"
#include "script/vm/ScriptValueReader.h"
#include "script/vm/ScriptValueStream.h"
#include "script/vm/ScriptValueWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_Log;

SCObject Key(HSCRIPTVM v, const char* name) { return SCObject(SCString::Create(v->m_pSharedState, name)); }

int32_t LoggingConstructor(HSCRIPTVM) {
    g_Log += "c";
    return 0;
}
// Serialize gives the field "v"; Deserialize stores its value back into "v". As native members they get the
// instance as their first argument as well, and the value after it.
int32_t SerializeV(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), val;
    self.Instance()->Get(Key(v, "v"), val);
    v->Push(val);
    return 1;
}
int32_t DeserializeV(HSCRIPTVM v) {
    g_Log += "d";
    SCObject self(v->StackGet(1)), arg(v->StackGet(3));
    if (!v->StackGet(2).RawEquals(self)) return sc_throwerror(v, "the instance comes first");
    self.Instance()->Set(Key(v, "v"), arg);
    return 0;
}

class ValueStreamTest : public ScriptVMTest {
protected:
    void SetUp() override {
        ScriptVMTest::SetUp();
        g_Log.clear();
    }

    Bytes Write(const SCRawObject& value, bool* ok = nullptr) {
        ScriptValueBufferWriter w(v);
        const bool done = w.Write(value);
        if (ok) *ok = done;
        return Bytes(w.Data(), w.Data() + w.Size());
    }
    bool Read(const Bytes& bytes, SCObject& out) {
        return ReadScriptValueFromBuffer(v, bytes.data(), uint32_t(bytes.size()), out);
    }
    SCObject Table() { return SCObject(SCTable::Create(ss(), 0)); }
    void Put(const SCObject& t, const SCObject& key, const SCObject& val) { t.Table()->NewSlot(key, val); }
    SCObject Get(const SCObject& t, const char* key) {
        SCObject val;
        if (t.IsTable()) t.Table()->Get(Str(key), val);
        if (t.m_Type == SCTYPE_INSTANCE) t.Instance()->Get(Str(key), val);
        return val;
    }
    // A class registered in the root table under `name`.
    SCObject MakeClass(const char* name, std::initializer_list<std::pair<const char*, SCObject>> members) {
        SCObject cls(SCClass::Create(ss(), nullptr));
        for (const auto& m : members) cls.Class()->NewSlot(ss(), Str(m.first), m.second, false);
        if (name) v->m_RootTable.Table()->NewSlot(Str(name), cls);
        return cls;
    }
    SCObject NewInstance(const SCObject& cls) { return SCObject(cls.Class()->CreateInstance()); }
    void MarkSerializable(const SCObject& cls) {
        SCObject attrs = Table();
        Put(attrs, Str("serialize"), SCObject(true));
        cls.Class()->m_Attributes = attrs;
    }
    // A class bound to a native type, as the binding layer makes them.
    SCObject MakeNativeClass(const char* name) {
        return MakeClass(name, {{"constructor", Native(LoggingConstructor)}, {"__ci", SCObject(int32_t(-1))}});
    }
};

// The header and every fixed-size payload, read from hand-made bytes.
TEST_F(ValueStreamTest, ReadsTheDocumentedByteLayouts) {
    SCObject out;
    ASSERT_TRUE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, out));
    ASSERT_TRUE(out.IsTable());
    EXPECT_EQ(out.Table()->CountUsed(), 0);

    // Version 1: no magic, 32-bit type masks.
    ASSERT_TRUE(Read({0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, out));
    ASSERT_TRUE(out.IsTable());
    EXPECT_EQ(out.Table()->CountUsed(), 0);

    ASSERT_TRUE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00,
                      0x01, 0x00, 0x00, 0x00, 0x61, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
                     out));
    EXPECT_EQ(out.Table()->CountUsed(), 1);
    EXPECT_EQ(Get(out, "a").m_Type, SCTYPE_INTEGER);
    EXPECT_EQ(Get(out, "a").Integer(), 1);

    const Bytes magic = {0x0D, 0xF0, 0xAD, 0xBA};
    auto v2 = [&](Bytes rec) {
        Bytes b = magic;
        b.insert(b.end(), rec.begin(), rec.end());
        return b;
    };
    ASSERT_TRUE(Read(v2({0x03, 0x00, 0x01}), out));
    EXPECT_TRUE(out.RawEquals(SCObject(true)));
    ASSERT_TRUE(Read(v2({0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F}), out));
    EXPECT_TRUE(out.RawEquals(SCObject(1.5f)));
    ASSERT_TRUE(Read(v2({0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}), out));
    EXPECT_TRUE(out.RawEquals(SCObject(int32_t(-2))));
    ASSERT_TRUE(Read(v2({0x00, 0x00}), out));
    EXPECT_TRUE(out.IsNull());
    // Any bool byte but 0 is true, stored as the one true payload.
    ASSERT_TRUE(Read(v2({0x03, 0x00, 0x07}), out));
    EXPECT_TRUE(out.RawEquals(SCObject(true)));
    ASSERT_TRUE(Read(v2({0x03, 0x00, 0x00}), out));
    EXPECT_TRUE(out.RawEquals(SCObject(false)));
    // Version 1 takes the lowest set bit of the mask.
    ASSERT_TRUE(Read({0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}, out));
    EXPECT_TRUE(out.RawEquals(SCObject(int32_t(7))));
    // Type ids past 16 fail: an all-zero v1 mask (32) and v2 id 17.
    EXPECT_FALSE(Read({0x00, 0x00, 0x00, 0x00}, out));
    EXPECT_FALSE(Read(v2({0x11, 0x00}), out));
}

TEST_F(ValueStreamTest, WritesTheDocumentedByteLayouts) {
    const Bytes magic = {0x0D, 0xF0, 0xAD, 0xBA};
    auto v2 = [&](Bytes rec) {
        Bytes b = magic;
        b.insert(b.end(), rec.begin(), rec.end());
        return b;
    };
    SCObject t = Table();
    EXPECT_EQ(Write(t), v2({0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
    Put(t, Str("a"), SCObject(int32_t(1)));
    EXPECT_EQ(Write(t), v2({0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x01, 0x00,
                            0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Write(SCObject(true)), v2({0x03, 0x00, 0x01}));
    EXPECT_EQ(Write(SCObject(false)), v2({0x03, 0x00, 0x00}));
    EXPECT_EQ(Write(SCObject(1.5f)), v2({0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(Write(SCObject()), v2({0x00, 0x00}));
    // A string is written up to its first zero byte.
    SCObject withZero(SCString::Create(ss(), "ab\0cd", 5));
    EXPECT_EQ(Write(withZero), v2({0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x61, 0x62}));
    SCObject arr(SCArray::Create(ss(), 2));
    arr.Array()->Set(0, SCObject(int32_t(3)));
    EXPECT_EQ(Write(arr), v2({0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ValueStreamTest, StringRecords) {
    SCObject out;
    const Bytes magic = {0x0D, 0xF0, 0xAD, 0xBA};
    ASSERT_TRUE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, out));
    ASSERT_TRUE(out.IsString());
    EXPECT_EQ(out.String()->Length(), 0);
    // The text ends at its first zero byte; the whole length is still consumed (the array's second element).
    ASSERT_TRUE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03,
                      0x00, 0x00, 0x00, 'x',  0x00, 'y',  0x01, 0x00, 0x05, 0x00, 0x00, 0x00},
                     out));
    SCObject e0, e1;
    out.Array()->Get(0, e0);
    out.Array()->Get(1, e1);
    EXPECT_STREQ(e0.String()->Text(), "x");
    EXPECT_EQ(e0.String()->Length(), 1);
    EXPECT_EQ(e1.Integer(), 5);
    // A long text (past any small-buffer path) survives a round trip.
    std::string longText(1000, 'q');
    SCObject s(SCString::Create(ss(), longText.c_str()));
    ASSERT_TRUE(Read(Write(s), out));
    EXPECT_TRUE(out.RawEquals(s));
}

// A nested table with string keys and every plain payload comes back equal and rewrites byte for byte.
TEST_F(ValueStreamTest, NestedTableRoundTripsByteIdentically) {
    SCObject root = Table(), inner = Table(), arr(SCArray::Create(ss(), 0));
    arr.Array()->Append(SCObject(int32_t(-5)));
    arr.Array()->Append(SCObject(2.25f));
    arr.Array()->Append(Str("elem"));
    arr.Array()->Append(SCObject());
    Put(inner, Str("deep"), SCObject(true));
    Put(inner, Str("list"), arr);
    Put(root, Str("name"), Str("Korvane"));
    Put(root, Str("inner"), inner);
    Put(root, Str("count"), SCObject(int32_t(42)));
    Put(root, SCObject(int32_t(7)), Str("seven"));
    Put(root, Str("empty"), Table());

    bool ok = false;
    const Bytes first = Write(root, &ok);
    ASSERT_TRUE(ok);
    SCObject back;
    ASSERT_TRUE(Read(first, back));
    EXPECT_TRUE(v->DeepEqual(back, root));
    EXPECT_EQ(Write(back), first);
}

// A function has no stream form: it is written as its text, comes back as that text, and only a top-level
// function fails the read. Pairs whose key cannot be a key are dropped.
TEST_F(ValueStreamTest, FunctionsComeBackAsText) {
    SCObject fn = Native(LoggingConstructor);
    SCObject text;
    v->ToString(fn, text);

    SCObject t = Table();
    Put(t, Str("f"), fn);
    Put(t, Str("n"), SCObject(int32_t(1)));
    Put(t, fn, SCObject(int32_t(2)));  // a function as key: dropped on reading
    SCObject out;
    ASSERT_TRUE(Read(Write(t), out));
    EXPECT_TRUE(Get(out, "f").RawEquals(text));
    EXPECT_EQ(Get(out, "n").Integer(), 1);
    EXPECT_EQ(out.Table()->CountUsed(), 2);

    EXPECT_FALSE(Read(Write(fn), out));
    EXPECT_TRUE(out.RawEquals(text));
    // Writing: the function alone fails; inside a table it leaves its record and the table is written.
    bool ok = false;
    Write(t, &ok);
    EXPECT_TRUE(ok);
    Write(fn, &ok);
    EXPECT_FALSE(ok);

    // A null key is skipped as well.
    ASSERT_TRUE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09,
                      0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00},
                     out));
    EXPECT_EQ(out.Table()->CountUsed(), 1);
    SCObject val;
    ASSERT_TRUE(out.Table()->Get(SCObject(int32_t(1)), val));
    EXPECT_EQ(val.Integer(), 2);
}

TEST_F(ValueStreamTest, InstanceThroughSerializeAndDeserialize) {
    SCObject cls = MakeClass("Saved", {{"v", SCObject(int32_t(0))},
                                       {"constructor", Native(LoggingConstructor)},
                                       {"Serialize", Native(SerializeV)},
                                       {"Deserialize", Native(DeserializeV)}});
    SCObject inst = NewInstance(cls);
    inst.Instance()->Set(Str("v"), Str("payload"));

    bool ok = false;
    const Bytes bytes = Write(inst, &ok);
    ASSERT_TRUE(ok);
    // Instance, the class name, then Serialize's result.
    const Bytes expected = {0x0D, 0xF0, 0xAD, 0xBA, 0x0F, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 'S', 'a', 'v',
                            'e',  'd',  0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 'p',  'a',  'y',  'l',  'o', 'a', 'd'};
    EXPECT_EQ(bytes, expected);

    SCObject out;
    ASSERT_TRUE(Read(bytes, out));
    ASSERT_EQ(out.m_Type, SCTYPE_INSTANCE);
    EXPECT_EQ(out.Instance()->m_pClass, cls.Class());
    EXPECT_STREQ(Get(out, "v").String()->Text(), "payload");
    // The constructor runs once, before Deserialize.
    EXPECT_EQ(g_Log, "cd");
}

TEST_F(ValueStreamTest, InstanceFieldByField) {
    SCObject cls = MakeClass("Plain", {{"a", SCObject(int32_t(1))},
                                       {"b", Str("two")},
                                       {"method", Native(LoggingConstructor)},
                                       {"constructor", Native(LoggingConstructor)}});
    SCObject inst = NewInstance(cls);
    inst.Instance()->Set(Str("a"), SCObject(int32_t(10)));
    inst.Instance()->Set(Str("b"), SCObject(2.5f));

    SCObject out;
    const Bytes bytes = Write(inst);
    ASSERT_TRUE(Read(bytes, out));
    ASSERT_EQ(out.m_Type, SCTYPE_INSTANCE);
    EXPECT_EQ(Get(out, "a").Integer(), 10);
    EXPECT_TRUE(Get(out, "b").RawEquals(SCObject(2.5f)));
    EXPECT_EQ(g_Log, "c");
    // Functions are not written: header, type, class name, two pairs of 13 bytes and the closing null record.
    EXPECT_EQ(bytes.size(), 4u + 2 + 11 + 26 + 2);

    // A name that is no field of the class is skipped; the fields that follow still arrive.
    const Bytes unknown = {0x0D, 0xF0, 0xAD, 0xBA, 0x0F, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 'P',  'l',  'a',
                           'i',  'n',  0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 'z',  0x01, 0x00, 0x63, 0x00, 0x00, 0x00,
                           0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 'a',  0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(Read(unknown, out));
    EXPECT_EQ(Get(out, "a").Integer(), 5);
    EXPECT_TRUE(Get(out, "z").IsNull());
}

// Classes bound to native types read nothing more than the class name, and only when marked serializable.
TEST_F(ValueStreamTest, NativeBoundClassesNeedTheSerializeMark) {
    SCObject cls = MakeNativeClass("Bound");
    SCObject inst = NewInstance(cls);
    g_Log.clear();
    const Bytes bytes = Write(inst);
    const Bytes expected = {0x0D, 0xF0, 0xAD, 0xBA, 0x0F, 0x00, 0x04, 0x00, 0x05,
                            0x00, 0x00, 0x00, 'B',  'o',  'u',  'n',  'd'};
    EXPECT_EQ(bytes, expected);

    SCObject out;
    EXPECT_FALSE(Read(bytes, out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(g_Log, "");

    MarkSerializable(cls);
    ASSERT_TRUE(Read(bytes, out));
    EXPECT_EQ(out.Instance()->m_pClass, cls.Class());
    EXPECT_EQ(g_Log, "c");

    // A type tag marks a native class as well.
    SCObject tagged = MakeClass("Tagged", {{"constructor", Native(LoggingConstructor)}});
    static int tag;
    tagged.Class()->m_pTypeTag = &tag;
    g_Log.clear();
    const Bytes taggedBytes = Write(NewInstance(tagged));
    EXPECT_FALSE(Read(taggedBytes, out));
    EXPECT_EQ(g_Log, "");
    MarkSerializable(tagged);
    EXPECT_TRUE(Read(taggedBytes, out));
    EXPECT_EQ(g_Log, "c");
}

// The class name must name a class in the root table: anything else ends the read before anything is made.
TEST_F(ValueStreamTest, ClassNamesThatNameNoReadableClass) {
    SCObject cls = MakeClass("Real", {{"constructor", Native(LoggingConstructor)}});
    v->m_RootTable.Table()->NewSlot(Str("ATable"), Table());
    v->m_RootTable.Table()->NewSlot(Str("AFunction"), Native(LoggingConstructor));
    for (const char* name : {"Missing", "ATable", "AFunction"}) {
        SCOPED_TRACE(name);
        Bytes b = {0x0D, 0xF0, 0xAD, 0xBA, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04,
                   0x00, 0x01, 0x00, 0x00, 0x00, 'k',  0x0F, 0x00, 0x04, 0x00, uint8_t(strlen(name)),
                   0x00, 0x00, 0x00};
        b.insert(b.end(), name, name + strlen(name));
        b.insert(b.end(), {0x00, 0x00});
        SCObject out;
        EXPECT_FALSE(Read(b, out));
        EXPECT_TRUE(out.IsNull());
    }
    // A class name that is not a string.
    SCObject out;
    EXPECT_FALSE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x0F, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, out));
    EXPECT_EQ(g_Log, "");

    // The writer needs the class in the root table too, also for an instance inside a container: the
    // stream would lose its step there, so the whole write fails.
    SCObject hidden = MakeClass(nullptr, {});
    bool ok = true;
    Write(NewInstance(hidden), &ok);
    EXPECT_FALSE(ok);
    SCObject holder = Table();
    Put(holder, Str("a"), NewInstance(hidden));
    ok = true;
    Write(holder, &ok);
    EXPECT_FALSE(ok);
    SCObject list(SCArray::Create(ss(), 0));
    list.Array()->Append(NewInstance(hidden));
    list.Array()->Append(SCObject(int32_t(5)));
    ok = true;
    Write(list, &ok);
    EXPECT_FALSE(ok);
    (void)cls;
}

// The class cache answers the second lookup of a name even after the root entry changed.
TEST_F(ValueStreamTest, ClassCacheLivesForOneRead) {
    SCObject a = MakeClass("K", {{"x", SCObject(int32_t(0))}});
    ScriptValueReader reader(v, nullptr, 0);
    SCObject found;
    ASSERT_TRUE(reader.FindClass(found, Str("K")));
    EXPECT_TRUE(found.RawEquals(a));
    SCObject b = MakeClass("K", {});
    ASSERT_TRUE(reader.FindClass(found, Str("K")));
    EXPECT_TRUE(found.RawEquals(a));
    reader.ClearCache();
    ASSERT_TRUE(reader.FindClass(found, Str("K")));
    EXPECT_TRUE(found.RawEquals(b));
}

// Every cut of a stream, and every single-byte corruption of it, is read without touching memory outside the
// buffer; every cut fails and gives null.
TEST_F(ValueStreamTest, DamagedBuffersNeverReadOutOfBounds) {
    SCObject cls = MakeClass(
        "Saved",
        {{"v", SCObject(int32_t(0))}, {"Serialize", Native(SerializeV)}, {"Deserialize", Native(DeserializeV)}});
    SCObject plain = MakeClass("Plain", {{"a", SCObject(int32_t(1))}, {"b", SCObject()}});
    SCObject root = Table(), arr(SCArray::Create(ss(), 0));
    SCObject s = NewInstance(cls), p = NewInstance(plain);
    s.Instance()->Set(Str("v"), Str("state"));
    p.Instance()->Set(Str("b"), SCObject(false));
    arr.Array()->Append(s);
    arr.Array()->Append(SCObject(0.5f));
    arr.Array()->Append(Str("a longer string value"));
    Put(root, Str("list"), arr);
    Put(root, Str("plain"), p);
    Put(root, Str("fn"), Native(SerializeV));
    bool ok = false;
    const Bytes full = Write(root, &ok);
    ASSERT_TRUE(ok);

    for (size_t cut = 0; cut < full.size(); ++cut) {
        // A copy of exactly `cut` bytes, so the sanitizer sees any read past it.
        std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
        SCObject out;
        EXPECT_FALSE(ReadScriptValueFromBuffer(v, cut ? part.data() : nullptr, uint32_t(cut), out)) << cut;
        EXPECT_TRUE(out.IsNull()) << cut;
    }
    for (size_t i = 0; i < full.size(); ++i) {
        for (uint8_t x : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80)}) {
            Bytes bad = full;
            bad[i] = x;
            SCObject out;
            Read(bad, out);
        }
    }
}

TEST_F(ValueStreamTest, HugeCountsAndDeepNestingFailCheaply) {
    SCObject out;
    // Counts that the bytes left cannot hold fail before anything is allocated.
    EXPECT_FALSE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, out));
    EXPECT_FALSE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}, out));
    EXPECT_FALSE(Read({0x0D, 0xF0, 0xAD, 0xBA, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, out));

    // Arrays nested deeper than the limit.
    Bytes deep = {0x0D, 0xF0, 0xAD, 0xBA};
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x06, 0x00, 0x01, 0x00, 0x00, 0x00});
    deep.insert(deep.end(), {0x00, 0x00});
    EXPECT_FALSE(Read(deep, out));
    EXPECT_TRUE(out.IsNull());
    // Nesting within the limit reads.
    Bytes shallow = {0x0D, 0xF0, 0xAD, 0xBA};
    for (uint32_t i = 0; i < SCRIPT_VALUE_STREAM_MAX_DEPTH; ++i)
        shallow.insert(shallow.end(), {0x06, 0x00, 0x01, 0x00, 0x00, 0x00});
    shallow.insert(shallow.end(), {0x00, 0x00});
    EXPECT_TRUE(Read(shallow, out));

    // A table that holds itself cannot be written.
    SCObject loop = Table();
    Put(loop, Str("self"), loop);
    bool ok = true;
    Write(loop, &ok);
    EXPECT_FALSE(ok);
    loop.Table()->Remove(Str("self"));
}

// The file writer puts the same bytes into the file as the buffer writer; a writer without a file fails.
TEST_F(ValueStreamTest, FileWriterWritesTheSameBytes) {
    TempFolder folder;
    SCObject t = Table(), arr(SCArray::Create(ss(), 0));
    arr.Array()->Append(Str("x"));
    Put(t, Str("list"), arr);
    Put(t, Str("n"), SCObject(3.0f));
    {
        Ptr<CFileWriterContainer> out(
            new CFileWriterContainer(CFilePosix::CreateForWriting(folder.Path("v.bin").c_str())));
        ASSERT_TRUE(out->file && out->file->IsOpen());
        ScriptValueFileWriter w(v, out);
        EXPECT_TRUE(w.Write(t));
    }
    const std::string bytes = folder.ReadFile("v.bin");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), Write(t));

    ScriptValueFileWriter none(v, Ptr<CFileWriterContainer>(new CFileWriterContainer(nullptr)));
    EXPECT_FALSE(none.Write(t));
}

}  // namespace
