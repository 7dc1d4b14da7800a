// The key = value text formats: the sectioned reader, the flat reader and writer, the value converters and
// applying bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FileSystemFixture.h"
#include "core/FileDataConvert.h"
#include "core/KeyValueFile.h"

namespace {

// A map's entries as "key|value" pieces sorted by text, joined by ", ".
std::string Dump(const TMap<String, String>& values) {
    std::vector<std::string> pieces;
    // The iterator is built on a non-const map, so the cast only satisfies its constructor; the
    // loop reads keys and values and changes neither.
    for (TMapIterator<String, String> it(const_cast<TMap<String, String>&>(values)); !it.IsEnd(); it.Advance()) {
        pieces.push_back(std::string(it->key.c_str()) + "|" + it->value.c_str());
    }
    // The map's own iteration order is no part of the expected texts, so the pieces are sorted.
    // The sort covers the whole "key|value" piece, which is why an entry with an empty key, "|v",
    // comes after "k|": '|' is a higher byte than 'k'.
    std::sort(pieces.begin(), pieces.end());
    std::string out;
    for (const std::string& piece : pieces) {
        // Each piece holds at least the '|', so out is empty only before the first one and no
        // separator is lost.
        out += (out.empty() ? "" : ", ") + piece;
    }
    return out;
}

// Sections in file order as "[name]{entries}".
std::string Dump(const TDynArray<CFileSystem::CSimpleINISection>& sections) {
    std::string out;
    // Unlike the entries, sections are not sorted, so their order and any repeated header stay
    // visible in the result. A section without entries prints as "[B]{}".
    for (const auto& section : sections) {
        out += std::string("[") + section.name.c_str() + "]{" + Dump(section.values) + "}";
    }
    return out;
}

class TextFileTest : public FileSystemFixture {
protected:
    // Writes the bytes into the test folder, loads them through a mounted file system and returns
    // the dump. A failed load becomes "<false>", which keeps it apart from a load that succeeds
    // with no sections and dumps as "".
    std::string ReadSections(const std::string& bytes) {
        m_folder.WriteFile("test.ini", bytes);
        // The loader appends to the array it is given, so each call needs a fresh one or sections
        // of earlier cases would show up.
        TDynArray<CFileSystem::CSimpleINISection> sections;
        if (!Mount().LoadSimpleINI(sections, "test.ini")) return "<false>";
        return Dump(sections);
    }
};

// Each row is one file and the dump it must give. An example: in "[A]\n[B=x\n[\n" the second line
// has no closing bracket, so it is split at '=' into key "[B" and value "x", while the lone "["
// has no '=' and adds nothing.
TEST_F(TextFileTest, SectionedReaderCases) {
    const struct {
        const char* name;
        // A std::string and not a char pointer, because two rows contain a NUL and pass their
        // length explicitly, 8 and 16 bytes. Built from the literal alone, the text would end at
        // that NUL.
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain", "[Main]\nkey=value", "[Main]{key|value}"},
        {"blanks and tabs around", "[Main]\n \t key \t = \t value \t \n", "[Main]{key|value}"},
        {"inner blanks stay", "[Main]\nmy key = a value", "[Main]{my key|a value}"},
        {"first = splits", "[Main]\na = b = c", "[Main]{a|b = c}"},
        {"empty key and value", "[Main]\n=v\nk=", "[Main]{k|, |v}"},
        {"hash comments", "[Main]\n# a = b\n  \t#c=d\nk = v # not a comment", "[Main]{k|v # not a comment}"},
        {"semicolon is ordinary", "[Main]\n;k=v\n; no equals", "[Main]{;k|v}"},
        {"CRLF", "[A]\r\nk=v\r\nl = w\r\n", "[A]{k|v, l|w}"},
        {"header blanks kept", "[ Main ]\nk=v", "[ Main ]{k|v}"},
        {"empty header", "[]\nk=v", "[]{k|v}"},
        {"unclosed header is a key line", "[A]\n[B=x\n[\n", "[A]{[B|x}"},
        {"repeated key keeps the last", "[A]\nk=1\nk=2", "[A]{k|2}"},
        {"repeated header gives two sections", "[A]\nk=1\n[B]\n[A]\nk=2", "[A]{k|1}[B]{}[A]{k|2}"},
        {"lines before any header are skipped", "k=v\n[A]\nl=w", "[A]{l|w}"},
        {"control bytes trimmed, high bytes kept", "[A]\n\x01k\x7f=\xc3\xa9\x02", "[A]{k\x7f|\xc3\xa9}"},
        {"only blank lines", "\n\n  \n", ""},
        {"empty file", "", "<false>"},
        {"NUL first", std::string("\0[A]\nk=v", 8), "<false>"},
        {"bytes after a NUL unseen", std::string("[A]\nk=v\0\n[B]\nx=y", 16), "[A]{k|v}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadSections(c.bytes), c.expected) << c.name;
    }
}

// One array goes through three loads, so each check depends on the state the load before it left
// behind.
TEST_F(TextFileTest, SectionedReaderAppendsAndReservesRoom) {
    m_folder.WriteFile("a.ini", "[A]\nk=v\n");
    CFileSystem& fs = Mount();
    TDynArray<CFileSystem::CSimpleINISection> sections;
    EXPECT_FALSE(fs.LoadSimpleINI(sections, "missing.ini"));
    // A capacity of 0 shows that the failing load gave up before it reserved any room.
    EXPECT_EQ(sections.Capacity(), 0u) << "a missing file leaves the array alone";
    ASSERT_TRUE(fs.LoadSimpleINI(sections, "a.ini"));
    // One small section is read, yet there is room for 1024: the reservation does not depend on
    // the file's contents.
    EXPECT_EQ(sections.Capacity(), 1024u);
    ASSERT_TRUE(fs.LoadSimpleINI(sections, "a.ini"));
    EXPECT_EQ(Dump(sections), "[A]{k|v}[A]{k|v}") << "appended, never cleared";
    // The names are interned, so a lookup by a built name finds the section's key.
    EXPECT_NE(sections[0].values.FindValue(String("k")), nullptr);
}

// A section holds its entries twice over: values for lookup and keyOrder for the order of first
// appearance. Here alpha appears second and fourth, so it keeps place 1 in keyOrder while its
// value becomes the later "4".
TEST_F(TextFileTest, SectionedReaderKeepsKeysInFileOrder) {
    m_folder.WriteFile("order.ini", "[A]\nzeta=1\nalpha=2\nmid=3\nalpha=4\n[B]\n");
    TDynArray<CFileSystem::CSimpleINISection> sections;
    ASSERT_TRUE(Mount().LoadSimpleINI(sections, "order.ini"));
    // An assertion that stops the test, since the lines below index the first three elements.
    ASSERT_EQ(sections[0].keyOrder.Count(), 3u) << "a repeated key keeps its first place";
    EXPECT_STREQ(sections[0].keyOrder[0].c_str(), "zeta");
    EXPECT_STREQ(sections[0].keyOrder[1].c_str(), "alpha");
    EXPECT_STREQ(sections[0].keyOrder[2].c_str(), "mid");
    EXPECT_STREQ(sections[0].values.FindValue(String("alpha"))->c_str(), "4");
    // A header with no lines after it still makes a section, with an empty key order.
    EXPECT_EQ(sections[1].keyOrder.Count(), 0u);
}

// The flat reader has no sections: a line counts if it holds '=' and does not start as a comment.
// "[Main]" is therefore dropped, but "[a=b]" is split at its '=' into key "[a" and value "b]".
TEST_F(TextFileTest, FlatReaderCases) {
    const struct {
        const char* name;
        std::string bytes;
        bool result;
        std::string expected;
    } cases[] = {
        {"keys and values", "active_profile = Player\n  other\t=\tx y  \r\n", true,
         "active_profile|Player, keep|old, other|x y"},
        {"headers are skipped unless they hold =", "[Main]\n[a=b]\nk=v", true, "[a|b], keep|old, k|v"},
        {"comments and lines without =", "# k=v\nno equals\n;x=1", true, ";x|1, keep|old"},
        {"replaces an existing key", "keep = new", true, "keep|new"},
        {"empty file", "", false, "keep|old"},
        {"NUL first", std::string("\0k=v", 4), false, "keep|old"},
    };
    for (const auto& c : cases) {
        m_folder.WriteFile("profiles.cfg", c.bytes);
        TMap<String, String> values;
        // The entry put in beforehand shows what loading does to a map already in use: other keys
        // stay, the same key is replaced, and a load that returns false changes nothing.
        values.Set(String("keep"), String("old"));
        EXPECT_EQ(LoadKeyValueFile(values, "profiles.cfg"), c.result) << c.name;
        EXPECT_EQ(Dump(values), c.expected) << c.name;
    }
}

TEST_F(TextFileTest, WriterBytes) {
    TMap<String, String> values;
    values.Set(String("active_profile"), String("Player"));
    ASSERT_TRUE(WriteKeyValueFile(values, "profiles.cfg"));
    EXPECT_EQ(m_folder.ReadFile("profiles.cfg"), "active_profile = Player\n");

    // Several entries come out in the order of their texts, whatever the map's own order; the file is
    // replaced, and what is written reads back the same.
    for (const char* key : {"zeta", "Alpha", "beta", "a b"}) values.Set(String(key), String("= v #"));
    // The value "= v #" is chosen to clash with the format. It survives because the reader splits
    // at the first '=' only and takes '#' as a comment only at the start of a line, so "zeta = = v
    // #" gives back "= v #".
    ASSERT_TRUE(WriteKeyValueFile(values, "profiles.cfg"));
    // The order is by byte value: "Alpha" comes first because capitals sort below small letters,
    // and "a b" precedes "active_profile" because a blank sorts below 'c'.
    EXPECT_EQ(m_folder.ReadFile("profiles.cfg"),
              "Alpha = = v #\na b = = v #\nactive_profile = Player\nbeta = = v #\nzeta = = v #\n");
    // Reading into a new map means that equal dumps can only come from the file.
    TMap<String, String> back;
    ASSERT_TRUE(LoadKeyValueFile(back, "profiles.cfg"));
    EXPECT_EQ(Dump(back), Dump(values));

    // An empty map must still open and truncate the file, or the five lines written above would
    // remain. The result does not load back as success, since the flat reader returns false for an
    // empty file.
    TMap<String, String> empty;
    ASSERT_TRUE(WriteKeyValueFile(empty, "profiles.cfg"));
    EXPECT_TRUE(m_folder.Exists("profiles.cfg"));
    EXPECT_EQ(m_folder.ReadFile("profiles.cfg"), "");

    m_folder.MakeFolder("taken");
    EXPECT_FALSE(WriteKeyValueFile(values, "taken")) << "a folder cannot be opened for writing";
}

TEST_F(TextFileTest, WriterKeepsALongLineWhole) {
    TMap<String, String> values;
    // The line comes to 20011 bytes: 10 for "history = ", 20000 for the value and 1 for the line
    // end. A writer that formats through a shorter fixed buffer would cut it.
    const std::string longValue(20000, 'x');
    values.Set(String("history"), String(longValue.c_str()));
    ASSERT_TRUE(WriteKeyValueFile(values, "long.cfg"));
    EXPECT_EQ(m_folder.ReadFile("long.cfg"), "history = " + longValue + "\n");
}

TEST(FileDataConvertTest, Converters) {
    using C = CFileDataConvert;
    // A marker for floats that the converter did not write. It differs from each parsed number in
    // the table, so a partly filled destination can be told from a full one.
    const float kUntouched = -7.0f;
    const struct {
        C::EFileDataConvertType type;
        const char* text;
        std::vector<float> expected;  // the 8 floats of the destination afterwards
    } cases[] = {
        {C::FDC_FLOAT, "2.5", {2.5f, -7, -7, -7, -7, -7, -7, -7}},
        {C::FDC_FLOAT, "junk", {0, -7, -7, -7, -7, -7, -7, -7}},
        {C::FDC_VEC2, "( 1.5, -2 )", {1.5f, -2, -7, -7, -7, -7, -7, -7}},
        {C::FDC_VEC2, "( 1.5, x )", {1.5f, -7, -7, -7, -7, -7, -7, -7}},
        {C::FDC_VEC2, "(1,2)", {1, 2, -7, -7, -7, -7, -7, -7}},
        {C::FDC_BOX_ALIGNED, "( 1, 2, 3 ) ( 4, 5, 6 )", {1, 2, 3, -7, 4, 5, 6, -7}},
        {C::FDC_BOX, "( 1, 2, 3 ) ( 4, 5, 6 )", {1, 2, 3, 4, 5, 6, -7, -7}},
        {C::FDC_BOX, "( 1, 2, 3 ) 4", {1, 2, 3, -7, -7, -7, -7, -7}},
        {C::FDC_VEC4_PAIR, "( 1, 2, 3, 4 ) ( 5, 6, 7, 8 )", {1, 2, 3, 4, 5, 6, 7, 8}},
        {C::FDC_VEC4_PAIR, "nan", {-7, -7, -7, -7, -7, -7, -7, -7}},
    };
    for (const auto& c : cases) {
        std::vector<float> floats(8, kUntouched);
        // A binding is a type plus an untyped destination, so the destination must be large enough
        // for the type; eight floats fit the largest type here, the pair of four-component
        // vectors.
        C::Convert(C{c.type, floats.data()}, c.text);
        // A single float is written even for "junk", as 0, while the bracketed types stop at the
        // first part that does not match and leave the rest: "( 1.5, x )" stores 1.5 only. The
        // aligned box puts its second corner at index 4 and the plain box at index 3.
        EXPECT_EQ(floats, c.expected) << c.text;
    }

    for (const auto& [text, expected] : std::vector<std::pair<const char*, int32_t>>{
             {"42", 42}, {"  -17abc", -17}, {"x1", 0}, {"99999999999", 2147483647}}) {
        // Starts at 5 so that the 0 for "x1" proves a write. Leading blanks are skipped, reading
        // stops at the first non-digit, and a number too large for the type ends at its maximum,
        // 2147483647.
        int32_t value = 5;
        C::Convert(C{C::FDC_INT, &value}, text);
        EXPECT_EQ(value, expected) << text;
    }

    for (const auto& [text, expected] : std::vector<std::pair<const char*, const char*>>{
             {"\"name\"", "name"}, {"abc", "b"}, {"x", ""}, {"", ""}, {"\"a\"b\"", "a\"b"}, {"\"\"", ""}}) {
        // The old text makes an empty result visible as a store. The converter drops the first and
        // last characters without checking that they are quotes, so "abc" gives "b", and a text
        // shorter than two characters gives "".
        String value("before");
        C::Convert(C{C::FDC_QUOTED_STRING, &value}, text);
        EXPECT_STREQ(value.c_str(), expected) << text;
    }
}

// Stands in for the resource converters that the application object registers.
void StoreTextLength(void* destination, const char* text) {
    *static_cast<int32_t*>(destination) = int32_t(strlen(text));
}

TEST(FileDataConvertTest, ApplyFillsBindingsAndCollectsTheRest) {
    using C = CFileDataConvert;
    TMap<String, String> values;
    values.Set(String("count"), String("12"));
    values.Set(String("scale"), String("0.5"));
    values.Set(String("texture"), String("\"rock\""));
    values.Set(String("unbound"), String("text"));

    int32_t count = -1;
    float scale = -1;
    int32_t textureLength = -1;
    int32_t absent = 99;
    // Converters are registered per type through a static call and outlive this test, so the last
    // line of the test sets the type back to null.
    C::RegisterConverter(C::FDC_TEXTURE, &StoreTextLength);
    TMap<String, C> bindings;
    bindings.Set(String("count"), C{C::FDC_INT, &count});
    bindings.Set(String("scale"), C{C::FDC_FLOAT, &scale});
    bindings.Set(String("texture"), C{C::FDC_TEXTURE, &textureLength});
    bindings.Set(String("absent"), C{C::FDC_INT, &absent});

    // With no map for leftovers, the value "unbound" has nowhere to go and is passed over.
    C::Apply(values, bindings, nullptr);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(scale, 0.5f);
    // The converter receives the raw text with its quotes: four letters and two quotes make 6.
    EXPECT_EQ(textureLength, 6);
    EXPECT_EQ(absent, 99) << "a binding without a value keeps its default";

    // Filled beforehand to show that Apply adds to this map: "unbound" is overwritten with the
    // current text and "other" is left as it was.
    TMap<String, String> unmatched;
    unmatched.Set(String("unbound"), String("older"));
    unmatched.Set(String("other"), String("kept"));
    C::Apply(values, bindings, &unmatched);
    EXPECT_EQ(Dump(unmatched), "other|kept, unbound|text");
    EXPECT_EQ(Dump(values), "count|12, scale|0.5, texture|\"rock\", unbound|text") << "the values are not changed";
    C::RegisterConverter(C::FDC_TEXTURE, nullptr);
}

}  // namespace
