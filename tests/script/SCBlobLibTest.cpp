// The blob and stream classes: growth, resizing, number formats, seeking, iteration, casts and misuse.
#include <bit>
#include <cstring>

#include "ScriptLibFixture.h"
#include "script/vm/SCBlob.h"
#include "script/vm/SCBlobLib.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCStreamLib.h"
#include "script/vm/SCTable.h"

namespace {

// Runs the blob and stream classes on a VM whose root table has had the blob library registered in
// SetUp. Tests create blobs through the script constructor and call methods by name, then look
// past the script layer at the native SCBlob to check length, capacity and raw bytes. Reads,
// writes and seeks share one position per blob, so many tests seek before the step they examine.
// Failures are compared by their error text, and closures are also fetched and called directly to
// give them an unsuitable this.
class BlobLibTest : public ScriptLibTest {
protected:
    // The base SetUp has to come first, since it provides v. Registration works on the table at
    // the top of the stack and must leave the stack as it was, so one Pop brings the frame back to
    // empty.
    void SetUp() override {
        ScriptLibTest::SetUp();
        v->Push(v->m_RootTable);
        EXPECT_EQ(scstd_register_bloblib(v), 0);
        v->Pop();
        EXPECT_EQ(FrameSize(), 0);
    }
    SCObject Blob(int32_t size) { return Ok("blob", {SCObject(size)}); }
    // The cast checks nothing, so inst must be a blob whose constructor has run. The result is a
    // plain pointer and does not keep the instance alive.
    static SCBlob* Native(const SCObject& inst) { return static_cast<SCBlob*>(inst.Instance()->m_pUserPointer); }
    // Fills the buffer directly instead of using stream writes, so the read and write position
    // does not move.
    SCObject Bytes(std::initializer_list<int> bytes) {
        SCObject b = Blob(int32_t(bytes.size()));
        int i = 0;
        for (int x : bytes) Native(b)->GetBuf()[i++] = uint8_t(x);
        return b;
    }
    // Format codes and seek origins are passed to the stream methods as integer character codes,
    // not as one-character strings.
    static SCObject Code(char c) { return SCObject(int32_t(c)); }
};

TEST_F(BlobLibTest, ClassesAreKeptInTheRegistryWithTheirTags) {
    SCObject registry(ss()->m_Registry), stream, blob;
    ASSERT_TRUE(registry.Table()->Get(Str("std_stream"), stream));
    ASSERT_TRUE(registry.Table()->Get(Str("std_blob"), blob));
    EXPECT_EQ(stream.Class()->m_pTypeTag, SCStdTypeTag(0x80000000u));
    EXPECT_EQ(blob.Class()->m_pTypeTag, SCStdTypeTag(0x80000002u));
    // The shared base is what gives a blob the general stream methods.
    EXPECT_EQ(blob.Class()->m_pBase, stream.Class());
    EXPECT_TRUE(Global("stream").RawEquals(stream));
    EXPECT_TRUE(Global("blob").RawEquals(blob));
    // A second declaration reuses std_stream; a non-table target is refused.
    v->Push(v->m_RootTable);
    EXPECT_EQ(scstd_register_bloblib(v), 0);
    v->Pop();
    SCObject again;
    registry.Table()->Get(Str("std_stream"), again);
    EXPECT_TRUE(again.RawEquals(stream));
    v->Push(SCObject(1));
    EXPECT_EQ(scstd_register_bloblib(v), -1);
    EXPECT_EQ(LastError(), "table expected");
    v->Pop();
}

TEST_F(BlobLibTest, WritingPastTheEndGrowsTheBlob) {
    SCObject b = Blob(4), six = Blob(6);
    EXPECT_EQ(Int(OkMethod(b, "seek", {SCObject(2)})), 0);
    // Writing 6 bytes at position 2 needs 2 + 6 = 8 bytes, so the first two of the original four
    // stay. The next write goes on from position 8 and needs 8 + 100 = 108.
    EXPECT_EQ(Int(OkMethod(b, "writeblob", {six})), 6);
    EXPECT_EQ(Native(b)->Len(), 8);
    EXPECT_EQ(Native(b)->Capacity(), 8);
    SCObject hundred = Blob(100);
    EXPECT_EQ(Int(OkMethod(b, "writeblob", {hundred})), 100);
    EXPECT_EQ(Native(b)->Len(), 108);
    EXPECT_EQ(Native(b)->Capacity(), 108);
    EXPECT_EQ(Int(OkMethod(b, "tell", {})), 108);
    EXPECT_EQ(Int(OkMethod(b, "eos", {})), 1);
    EXPECT_EQ(Int(OkMethod(b, "flush", {})), 1);
}

TEST_F(BlobLibTest, WritingABlobIntoItselfCopiesItsOldContents) {
    SCObject b = Bytes({1, 2, 3});
    OkMethod(b, "seek", {SCObject(0), Code('e')});
    // Source and target are the same buffer, and the write has to grow it. Copying through a
    // pointer taken before the growth would read freed memory; the expected result is the old
    // three bytes twice.
    EXPECT_EQ(Int(OkMethod(b, "writeblob", {b})), 3);
    ASSERT_EQ(Native(b)->Len(), 6);
    EXPECT_EQ(std::memcmp(Native(b)->GetBuf(), "\1\2\3\1\2\3", 6), 0);
}

TEST_F(BlobLibTest, ResizeSetsTheCapacityButNeverRaisesTheLength) {
    SCObject b = Blob(10);
    // Puts the position at the end, so that shrinking to 4 must also pull it back from 10 to 4.
    // Otherwise it would point past the data.
    OkMethod(b, "seek", {SCObject(10)});
    EXPECT_TRUE(OkMethod(b, "resize", {SCObject(100)}).IsNull());
    EXPECT_EQ(Int(OkMethod(b, "len", {})), 10);
    EXPECT_EQ(Native(b)->Capacity(), 100);
    OkMethod(b, "resize", {SCObject(4)});
    EXPECT_EQ(Int(OkMethod(b, "len", {})), 4);
    EXPECT_EQ(Int(OkMethod(b, "tell", {})), 4);
    // A refused size raises an error and leaves the blob's length at 4.
    EXPECT_EQ(FailsMethod(b, "resize", {SCObject(-1)}), "resize failed");
    EXPECT_EQ(Native(b)->Len(), 4);
}

TEST_F(BlobLibTest, ReadBlobTakesWhatIsLeft) {
    SCObject b = Bytes({10, 20, 30, 40});
    OkMethod(b, "seek", {SCObject(2)});
    // Asks for 10 bytes with 2 left and gets a blob of just those 2. With nothing left the same
    // request is an error, not an empty blob.
    SCObject part = OkMethod(b, "readblob", {SCObject(10)});
    ASSERT_EQ(part.m_Type, uint32_t(SCTYPE_INSTANCE));
    ASSERT_EQ(Native(part)->Len(), 2);
    EXPECT_EQ(Native(part)->GetBuf()[0], 30);
    EXPECT_EQ(Native(part)->GetBuf()[1], 40);
    EXPECT_EQ(FailsMethod(b, "readblob", {SCObject(10)}), "no data left to read");
    EXPECT_EQ(FailsMethod(Blob(0), "readblob", {SCObject(1)}), "no data left to read");
}

TEST_F(BlobLibTest, NumberFormatsRoundTrip) {
    struct Case {
        char code;
        SCObject value;
        int width;
        // The expected bytes are little-endian and may contain zeros, so they are compared with
        // memcmp over width bytes and not as a string.
        const char* bytes;
        SCObject readBack;
    } cases[] = {
        {'b', SCObject(0x1FF), 1, "\xFF", SCObject(255)},
        {'c', SCObject(0x1FF), 1, "\xFF", SCObject(-1)},
        {'s', SCObject(0x18000), 2, "\x00\x80", SCObject(-32768)},
        {'w', SCObject(0x18000), 2, "\x00\x80", SCObject(32768)},
        {'i', SCObject(-2), 4, "\xFE\xFF\xFF\xFF", SCObject(-2)},
        {'l', SCObject(0x01020304), 4, "\x04\x03\x02\x01", SCObject(0x01020304)},
        {'i', SCObject(2.9f), 4, "\x02\x00\x00\x00", SCObject(2)},
        {'f', SCObject(1), 4, "\x00\x00\x80\x3F", SCObject(1.0f)},
        {'d', SCObject(0.5f), 8, "\x00\x00\x00\x00\x00\x00\xE0\x3F", SCObject(0.5f)},
    };
    for (const Case& c : cases) {
        SCObject b = Blob(0);
        EXPECT_TRUE(OkMethod(b, "writen", {c.value, Code(c.code)}).IsNull());
        ASSERT_EQ(Native(b)->Len(), c.width) << c.code;
        EXPECT_EQ(std::memcmp(Native(b)->GetBuf(), c.bytes, size_t(c.width)), 0) << c.code;
        // The write left the position behind the number, so it must go back to 0 before reading.
        OkMethod(b, "seek", {SCObject(0)});
        SCObject r = OkMethod(b, "readn", {Code(c.code)});
        EXPECT_TRUE(r.RawEquals(c.readBack)) << c.code;
    }
    SCObject b = Blob(3);
    EXPECT_EQ(FailsMethod(b, "readn", {Code('q')}), "invalid format");
    EXPECT_EQ(FailsMethod(b, "writen", {SCObject(1), Code('q')}), "invalid format");
    // Three bytes are too few for a 4-byte integer, so the read fails instead of returning a
    // partial value.
    EXPECT_EQ(FailsMethod(b, "readn", {Code('i')}), "io error");
}

TEST_F(BlobLibTest, SeekOrigins) {
    SCObject b = Blob(10);
    // From the end, 10 - 3 = 7; then from the current position, 7 - 2 = 5.
    EXPECT_EQ(Int(OkMethod(b, "seek", {SCObject(-3), Code('e')})), 0);
    EXPECT_EQ(Int(OkMethod(b, "tell", {})), 7);
    EXPECT_EQ(Int(OkMethod(b, "seek", {SCObject(-2), Code('c')})), 0);
    EXPECT_EQ(Int(OkMethod(b, "tell", {})), 5);
    // A target outside the blob returns -1 without raising an error and leaves the position at 5:
    // 11 is past the length of 10, and 5 - 6 is below 0. An unknown origin, by contrast, raises an
    // error.
    EXPECT_EQ(Int(OkMethod(b, "seek", {SCObject(11), Code('b')})), -1);
    EXPECT_EQ(Int(OkMethod(b, "seek", {SCObject(-6), Code('c')})), -1);
    EXPECT_EQ(Int(OkMethod(b, "tell", {})), 5);
    EXPECT_TRUE(OkMethod(b, "eos", {}).IsNull());
    EXPECT_EQ(FailsMethod(b, "seek", {SCObject(0), Code('x')}), "invalid origin");
}

TEST_F(BlobLibTest, IndexingAndIteration) {
    SCObject b = Bytes({7, 200, 9}), out;
    ASSERT_TRUE(v->Get(b, SCObject(1), out, false, false)) << LastError();
    EXPECT_EQ(Int(out), 200);
    // Storing through an index keeps the low byte, so 0x1234 leaves 0x34.
    ASSERT_TRUE(v->Set(b, SCObject(0), SCObject(0x1234), false)) << LastError();
    EXPECT_EQ(Native(b)->GetBuf()[0], 0x34);
    EXPECT_FALSE(v->Get(b, SCObject(3), out, false, false));
    EXPECT_FALSE(v->Set(b, SCObject(-1), SCObject(1), false));

    // The iteration method takes the previous index and returns the next one. Null starts at 0,
    // and null comes back after the last index, or at once for an empty blob.
    SCObject nexti = SCObject(b.Instance()->m_pClass->m_MetaMethods[SCMM_NEXTI]);
    EXPECT_EQ(Int(CallWith(nexti, b, {SCObject()}, out) ? out : SCObject()), 0);
    ASSERT_TRUE(CallWith(nexti, b, {SCObject(1)}, out));
    EXPECT_EQ(Int(out), 2);
    ASSERT_TRUE(CallWith(nexti, b, {SCObject(2)}, out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_FALSE(CallWith(nexti, b, {Str("x")}, out));
    EXPECT_EQ(LastError(), "internal error (_nexti) wrong argument type");
    ASSERT_TRUE(CallWith(nexti, Blob(0), {SCObject()}, out));
    EXPECT_TRUE(out.IsNull());

    SCObject type;
    v->TypeOf(b, type);
    EXPECT_EQ(Text(type), "blob");
}

TEST_F(BlobLibTest, ByteSwapsAndCasts) {
    SCObject b = Bytes({1, 2, 3, 4, 5});
    // Swaps whole pairs, so 1 2 3 4 5 becomes 2 1 4 3 5 and the odd last byte stays. swap4 then
    // reverses 2 1 4 3 to 3 4 1 2 and again leaves the 5.
    OkMethod(b, "swap2", {});
    EXPECT_EQ(std::memcmp(Native(b)->GetBuf(), "\2\1\4\3\5", 5), 0);
    OkMethod(b, "swap4", {});
    EXPECT_EQ(std::memcmp(Native(b)->GetBuf(), "\3\4\1\2\5", 5), 0);

    EXPECT_EQ(Int(Ok("swap2", {SCObject(0x1234)})), 0x3412);
    // The swapped 16-bit value is returned unsigned: -1 gives 0xFFFF and not -1.
    EXPECT_EQ(Int(Ok("swap2", {SCObject(-1)})), 0xFFFF);
    EXPECT_EQ(Int(Ok("swap4", {SCObject(0x12345678)})), 0x78563412);
    EXPECT_EQ(Flt(Ok("casti2f", {SCObject(0x3F800000)})), 1.0f);
    EXPECT_EQ(Int(Ok("castf2i", {SCObject(1.0f)})), 0x3F800000);
    // The integer 1 is first converted to 1.0f, so the result is that float's bit pattern and not
    // 1.
    EXPECT_EQ(Int(Ok("castf2i", {SCObject(1)})), 0x3F800000);
    // Compares bits because the swapped pattern is no longer a meaningful number: 3F 80 00 00
    // reversed is 00 00 80 3F.
    EXPECT_EQ(std::bit_cast<uint32_t>(Flt(Ok("swapfloat", {SCObject(1.0f)}))), 0x0000803Fu);
}

TEST_F(BlobLibTest, ConstructorAndMisuse) {
    EXPECT_EQ(Native(Ok("blob", {}))->Len(), 0);
    EXPECT_EQ(Native(Ok("blob", {SCObject(3.9f)}))->Len(), 3);
    EXPECT_EQ(Fails("blob", {SCObject(-1)}), "cannot create blob with negative size");
    SCObject out;

    // A stream method on an instance of another class, and one whose stream was never made.
    SCObject len;
    // Takes the method off the class so that it can be called with any instance as this.
    ASSERT_TRUE(v->Get(Global("blob"), Str("len"), len, false, false));
    SCObject other(SCClass::Create(ss(), nullptr));
    int dummy = 0;
    SCObject foreign(other.Class()->CreateInstance());
    // The user pointer is not null, so a null check would let this instance through. The class's
    // type tag has to be checked before the pointer is treated as a stream.
    foreign.Instance()->m_pUserPointer = &dummy;
    EXPECT_FALSE(CallWith(len, foreign, {}, out));
    EXPECT_EQ(LastError(), "invalid type tag");
    // CreateInstance does not run the script constructor, so this has the right class but no
    // stream behind it.
    SCObject bare(Global("blob").Class()->CreateInstance());
    EXPECT_FALSE(CallWith(len, bare, {}, out));
    EXPECT_EQ(LastError(), "invalid type tag");
    EXPECT_EQ(FailsMethod(Blob(1), "writeblob", {foreign}), "invalid parameter");
    EXPECT_EQ(FailsMethod(Blob(1), "writeblob", {bare}), "invalid parameter");
}

TEST_F(BlobLibTest, NativeBlobHelpers) {
    // Leaves the new blob on the stack and returns its own buffer, not a copy, so data must not be
    // used once the blob is gone.
    uint8_t* data = scstd_createblob(v, 5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(FrameSize(), 1);
    EXPECT_EQ(scstd_getblobsize(v, -1), 5);
    EXPECT_EQ(Native(v->Top())->GetBuf(), data);
    v->Pop();
    v->Push(SCObject(1));
    // A value that is no blob gives -1, which cannot be mistaken for the size of an empty blob.
    EXPECT_EQ(scstd_getblobsize(v, -1), -1);
    v->Pop();
}

}  // namespace
