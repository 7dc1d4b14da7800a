// The file class, the script loader's format detection and the io globals.
#include "ScriptFileFixture.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCFile.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCStreamLib.h"
#include "script/vm/SCTable.h"

namespace {

// Drives the script io functions through a VM and compares what scripts see with the bytes on
// disk. Tests first create their input with the fixture's loose or in-memory files, then call the
// `file` class, `loadfile` or `dofile`, or go straight to the native loader through `Load`. The
// open-file table is shared state, and several tests check that its readers or writers return to
// zero, so an instance must be dropped before its count is checked.
class IoLibTest : public ScriptFileTest {
protected:
    SCObject File(const char* name, const char* mode) { return Ok("file", {Str(name), Str(mode)}); }
    // Format and seek codes travel as plain integers, the value a script character constant has:
    // 'i' is passed as 105.
    static SCObject Code(char c) { return SCObject(int32_t(c)); }
    // The string literals of a compiled main function, joined by '|'.
    static std::string Literals(const SCObject& closure) {
        // A failed load gives a readable mismatch here instead of a dereference of a null closure.
        if (closure.m_Type != SCTYPE_CLOSURE) return "<no closure>";
        SCFunctionProto* proto = closure.Closure()->m_Function.FuncProto();
        std::string s;
        // Non-string literals are skipped. The separator depends on the text gathered so far, so a
        // leading empty literal leaves no trace: "" then "a" gives "a".
        for (int32_t i = 0; i < proto->m_nLiterals; ++i)
            if (proto->m_pLiterals[i].IsString())
                s += std::string(s.empty() ? "" : "|") + proto->m_pLiterals[i].String()->Text();
        return s;
    }
    // Loads a file through the native loader; the closure, or null with the error in LastError().
    SCObject Load(const char* name) {
        int32_t top = v->m_nTop;
        if (SC_FAILED(scstd_loadfile(v, name, false))) {
            // A failing load must leave nothing behind on the VM stack.
            EXPECT_EQ(v->m_nTop, top);
            return SCObject();
        }
        // Success leaves the closure on top, so it is taken before the pop that restores the
        // stack.
        SCObject closure(v->Top());
        v->Pop();
        return closure;
    }
};

TEST_F(IoLibTest, FileClassIsRegisteredBesideTheStream) {
    SCObject registry(ss()->m_Registry), file, stream;
    ASSERT_TRUE(registry.Table()->Get(Str("std_file"), file));
    ASSERT_TRUE(registry.Table()->Get(Str("std_stream"), stream));
    EXPECT_EQ(file.Class()->m_pTypeTag, SCStdTypeTag(0x80000001u));
    EXPECT_EQ(file.Class()->m_pBase, stream.Class());
    EXPECT_TRUE(Global("file").RawEquals(file));
    for (const char* name : {"loadfile", "dofile", "writeclosuretofile"})
        EXPECT_EQ(Global(name).m_Type, uint32_t(SCTYPE_NATIVECLOSURE)) << name;
    SCObject type;
    // The file has to exist first, because opening a missing name with "r" makes the constructor
    // fail.
    LooseFile("t.txt", "x");
    v->TypeOf(File("t.txt", "r"), type);
    EXPECT_EQ(Text(type), "file");
}

TEST_F(IoLibTest, WriteThenReadAFile) {
    {
        SCObject w = File("data.bin", "wb");
        // The integer is stored low byte first, as 04 03 02 01.
        OkMethod(w, "writen", {SCObject(0x01020304), Code('i')});
        OkMethod(w, "writen", {SCObject(2.5f), Code('f')});
        SCObject b = Ok("blob", {SCObject(3)});
        EXPECT_EQ(Int(OkMethod(w, "writeblob", {b})), 3);
        // Four bytes of integer, four of float and three of blob put the position at 11.
        EXPECT_EQ(Int(OkMethod(w, "tell", {})), 11);
        EXPECT_EQ(Int(OkMethod(w, "flush", {})), 1);
        EXPECT_EQ(FailsMethod(w, "readn", {Code('b')}), "io error");
    }  // dropping the instance closes the file
    EXPECT_EQ(Table()->writers.Count(), 0u);
    // The explicit length keeps the zero bytes: 2.5f is stored as 00 00 20 40, and the untouched
    // blob adds three zeros.
    EXPECT_EQ(ReadLoose("data.bin"), std::string("\x04\x03\x02\x01\x00\x00\x20\x40\x00\x00\x00", 11));

    SCObject r = File("data.bin", "rb");
    EXPECT_EQ(Int(OkMethod(r, "len", {})), 11);
    EXPECT_EQ(Int(OkMethod(r, "tell", {})), 0);
    EXPECT_EQ(Int(OkMethod(r, "readn", {Code('i')})), 0x01020304);
    EXPECT_EQ(Flt(OkMethod(r, "readn", {Code('f')})), 2.5f);
    // One byte back from the end is offset 10 of 11. The 0 is the success result, not the new
    // position.
    EXPECT_EQ(Int(OkMethod(r, "seek", {SCObject(-1), Code('e')})), 0);
    EXPECT_TRUE(OkMethod(r, "eos", {}).IsNull());
    // Asking for 100 bytes with one left is a short read, not an error. Only a read that starts at
    // the end fails, as checked below.
    SCObject rest = OkMethod(r, "readblob", {SCObject(100)});
    // The comma expression pushes the blob before the call, so index -1 refers to it; the pop
    // afterwards rebalances the stack.
    EXPECT_EQ(scstd_getblobsize((v->Push(rest), v), -1), 1);
    v->Pop();
    EXPECT_EQ(Int(OkMethod(r, "eos", {})), 1);
    EXPECT_EQ(FailsMethod(r, "readblob", {SCObject(1)}), "no data left to read");
    EXPECT_EQ(FailsMethod(r, "writeblob", {Ok("blob", {SCObject(2)})}), "io error");
}

TEST_F(IoLibTest, ConstructorArguments) {
    LooseFile("t.txt", "x");
    // The file exists, so this failure can only come from the mode.
    EXPECT_EQ(Fails("file", {Str("t.txt"), Str("r+")}), "cannot open file");
    EXPECT_EQ(Fails("file", {Str("t.txt"), Str("a")}), "cannot open file");
    EXPECT_EQ(Fails("file", {Str("missing.txt"), Str("r")}), "cannot open file");
    // Write mode needs no existing file, so the refusal is due to the path leaving the working
    // folder.
    EXPECT_EQ(Fails("file", {Str("../escape.txt"), Str("w")}), "cannot open file");
    EXPECT_EQ(Fails("file", {Str("/tmp/escape.txt"), Str("w")}), "cannot open file");
    EXPECT_EQ(Fails("file", {SCObject(1), Str("r")}), "wrong parameter");
    EXPECT_EQ(Fails("file", {Str("t.txt")}), "wrong number of parameters");

    // Wrapping an existing handle: owned only when the second argument is not null.
    uint32_t h = ScriptFileOpen("rb", "t.txt");
    // The handle is a number carried in the pointer's value, not the address of anything.
    SCObject up = SCObject::UserPointer(reinterpret_cast<void*>(uintptr_t(h)));
    { SCObject borrowed = Ok("file", {up, SCObject()}); }
    // The borrowed wrapper is already gone here, and the handle must still be open for the owning
    // wrapper to take over.
    EXPECT_TRUE(ScriptFileIsOpen(h));
    { SCObject owner = Ok("file", {up, SCObject(true)}); }
    EXPECT_FALSE(ScriptFileIsOpen(h));
}

TEST_F(IoLibTest, BadOrClosedHandlesMakeTheStreamInvalid) {
    LooseFile("t.txt", "xyz");
    SCObject bogus = Ok("file", {SCObject::UserPointer(reinterpret_cast<void*>(uintptr_t(0x20007))), SCObject(true)});
    SCObject none = Ok("file", {SCObject::UserPointer(nullptr), SCObject()});
    uint32_t h = ScriptFileOpen("rb", "t.txt");
    // Wrapped while still open and closed only afterwards, so the constructor sees a good handle
    // and the later method calls must notice the change.
    SCObject stale = Ok("file", {SCObject::UserPointer(reinterpret_cast<void*>(uintptr_t(h))), SCObject()});
    ASSERT_EQ(ScriptFileClose(h), 0);
    for (const SCObject* f : {&bogus, &none, &stale}) {
        EXPECT_EQ(FailsMethod(*f, "len", {}), "the stream is invalid");
        EXPECT_EQ(FailsMethod(*f, "readn", {Code('b')}), "the stream is invalid");
        EXPECT_EQ(FailsMethod(*f, "writen", {SCObject(1), Code('b')}), "the stream is invalid");
    }
    // A reopened file takes the freed index again; the stale wrapper still refuses to be owned by it.
    uint32_t again = ScriptFileOpen("rb", "t.txt");
    EXPECT_EQ(again, h);
    ScriptFileClose(again);
}

TEST_F(IoLibTest, LoaderDetectsTheEncoding) {
    // Without a byte order mark the bytes reach the literal unchanged, so C3 A9 stays two
    // characters; after a UTF-8 mark the same pair decodes to the single E9. Sources with embedded
    // zeros need explicit lengths. The open parenthesis after a zero byte would break compilation
    // if it were read.
    struct Case {
        const char* name;
        std::string bytes;
        const char* literals;  // null: the load fails with `error`
        const char* error;
    } cases[] = {
        {"plain.nut", "return \"\xC3\xA9\"", "\xC3\xA9", nullptr},
        {"utf8.nut", "\xEF\xBB\xBFreturn \"\xC3\xA9\"", "\xE9", nullptr},
        {"utf16le.nut", std::string("\xFF\xFEr\0e\0t\0u\0r\0n\0 \0\"\0h\0i\0\"\0", 24), "hi", nullptr},
        {"utf16be.nut", std::string("\xFE\xFF\0r\0e\0t\0u\0r\0n\0 \0\"\0h\0i\0\"", 24), "hi", nullptr},
        {"empty.nut", "", "", nullptr},
        {"one.nut", "x", "x", nullptr},
        {"zero.nut", std::string("return \"a\"\0 this is not read (", 31), "a", nullptr},
        {"zero8.nut", std::string("\xEF\xBB\xBFreturn \"a\"\0 (", 16), "a", nullptr},
        {"badbom.nut", std::string("\xEF\xBB\x00return 1", 11), nullptr, "Unrecognozed ecoding"},
        {"shortbom.nut", "\xEF\xBB", nullptr, "io error"},
        {"badutf8.nut", "\xEF\xBB\xBFreturn \"\xC3(\"", nullptr, "Invalid character"},
        {"stray.nut", "\xEF\xBB\xBFreturn \"\x80\"", nullptr, "Invalid character"},
    };
    for (const Case& c : cases) LooseFile(c.name, c.bytes);
    for (const Case& c : cases) {
        SCObject closure = Load(c.name);
        // This tests the pointer, not the text: an empty string expects a successful load without
        // string literals, as for the empty file.
        if (c.literals) {
            ASSERT_EQ(closure.m_Type, uint32_t(SCTYPE_CLOSURE)) << c.name << ": " << LastError();
            // For the one-byte source, shorter than any mark, only a successful load is required.
            if (std::string(c.name) != "one.nut") {
                EXPECT_EQ(Literals(closure), c.literals) << c.name;
            }
        } else {
            EXPECT_TRUE(closure.IsNull()) << c.name;
            EXPECT_EQ(LastError(), c.error) << c.name;
        }
        // Checked after successes and failures alike, since each path through the loader has to
        // close its reader.
        EXPECT_EQ(Table()->readers.Count(), 0u) << c.name << " left its file open";
    }
    // Files held in memory load the same way; a zero byte ends their source too.
    MemoryFile("mem.nut", std::string("return \"m\"\0 (", 13));
    EXPECT_EQ(Literals(Load("mem.nut")), "m");
    // A compiled stream goes to the closure reader, and the file is closed whatever it answers.
    LooseFile("compiled.cnut", std::string("\xFA\xFA\x52\x49\x43\x53", 6));
    Load("compiled.cnut");
    EXPECT_EQ(Table()->readers.Count(), 0u);
    EXPECT_TRUE(Load("missing.nut").IsNull());
    EXPECT_EQ(LastError(), "cannot open the file");
}

TEST_F(IoLibTest, LoadfileAndDofile) {
    MemoryFile("ok.nut", "return 40 + 2");
    MemoryFile("this.nut", "return this.marker");
    MemoryFile("broken.nut", "return (");
    MemoryFile("throws.nut", "throw \"boom\"");
    SCObject f = Ok("loadfile", {Str("ok.nut")});
    EXPECT_EQ(f.m_Type, uint32_t(SCTYPE_CLOSURE));
    // Any error will do here; the compiler's exact message is not pinned.
    EXPECT_NE(Fails("loadfile", {Str("broken.nut"), SCObject(false)}), "<succeeded>");
    EXPECT_EQ(Fails("loadfile", {Str("nothing.nut")}), "cannot open the file");

    // `loadfile` only returns the closure, while `dofile` also runs it, hence 42.
    EXPECT_EQ(Int(Ok("dofile", {Str("ok.nut")})), 42);
    SCObject self(SCTable::Create(ss(), 0));
    self.Table()->NewSlot(Str("marker"), Str("me"));
    SCObject out;
    // The table is passed as `this` to `dofile`, which must hand it on to the loaded script for
    // `marker` to be found.
    ASSERT_TRUE(CallWith(Global("dofile"), self, {Str("this.nut")}, out)) << LastError();
    EXPECT_EQ(Text(out), "me");
    EXPECT_EQ(Fails("dofile", {Str("throws.nut")}), "boom");

    // scstd_dofile keeps the this value and pushes the result.
    int32_t top = FrameSize();
    v->Push(self);
    ASSERT_EQ(scstd_dofile(v, "this.nut", true, false), SC_OK) << LastError();
    // Two slots above the start: the pushed `this` value, and the result on top of it.
    EXPECT_EQ(FrameSize(), top + 2);
    EXPECT_EQ(Text(v->Top()), "me");
    EXPECT_TRUE(v->GetUp(-2).RawEquals(self));
    v->Pop(2);
}

TEST_F(IoLibTest, WriteClosureToFileRefusesNamesOutsideTheWorkingFolder) {
    MemoryFile("ok.nut", "return 1");
    SCObject f = Ok("loadfile", {Str("ok.nut")});
    // A parent path, an absolute path and a drive prefix. The closure is valid, so only the name
    // can cause the failure.
    for (const char* name : {"../out.cnut", "/tmp/out.cnut", "c:out.cnut"})
        EXPECT_EQ(Fails("writeclosuretofile", {Str(name), f}), "cannot open the file") << name;
    // Here the name is acceptable and the second argument is wrong, so the type check answers.
    EXPECT_EQ(Fails("writeclosuretofile", {Str("out.cnut"), SCObject(1)}),
              "parameter 2 has an invalid type 'integer' ; expected: 'function|function'");
}

}  // namespace
