// The reduced XML: the parser's grammar, entities, the writer, the node operations and loading from a file.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "FileSystemFixture.h"
#include "core/FileDataSimpleXMLNode.h"

namespace {

using NodePtr = CFileDataSimpleXMLNode::NodePtr;

// name(attr=value,...)"text"{children}; attributes in their order, empty parts left out.
std::string Describe(const CFileDataSimpleXMLNode& node) {
    // Calls itself once per level, so it suits the small trees of these tests but not the deep
    // one, which is checked without it.
    std::string out = node.GetName().c_str();
    if (!node.attributeOrder.IsEmpty()) {
        out += "(";
        for (uint32_t i = 0; i < node.attributeOrder.Count(); ++i) {
            // Walks attributeOrder instead of the attributes container, because the order in which
            // names were first set is part of what the tests compare.
            const String& name = node.attributeOrder[i];
            // An attribute with an empty value prints as "b=", which keeps it distinct from an
            // attribute that is absent.
            out += std::string(i ? "," : "") + name.c_str() + "=" + node.GetAttribute(name, String()).c_str();
        }
        out += ")";
    }
    if (!node.text.IsEmpty()) out += std::string("\"") + node.text.c_str() + "\"";
    if (!node.children.IsEmpty()) {
        out += "{";
        for (uint32_t i = 0; i < node.children.Count(); ++i) out += (i ? "," : "") + Describe(*node.children[i]);
        out += "}";
    }
    return out;
}

std::string ParseAndDescribe(const std::string& text) {
    // A refused text gives a null pointer, shown as "<null>", so that refusals and accepted trees
    // fit into one table of strings.
    NodePtr root = CFileDataSimpleXMLNode::Parse(String(text.c_str()));
    return root ? Describe(*root) : "<null>";
}

TEST(SimpleXMLTest, ParserCases) {
    // Some rows pin down leniency: closing names are not compared, so "<a><b></c></a>" gives a{b},
    // and a second root is dropped, so "<a/><b/>" gives a. Plain text after the root still refuses
    // the whole input. Leading blanks of a text are skipped and trailing ones kept, as in "  some
    // text \n ".
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        // What the grammar refuses outright.
        {"", "<null>"},
        {" \r\n\t ", "<null>"},
        {"<?xml version='1.0'?><a/>", "<null>"},
        {"<!-- note --><a/>", "<null>"},
        {"<!DOCTYPE a><a/>", "<null>"},
        {"<a><![CDATA[x]]></a>", "<null>"},
        {"<a:b/>", "<null>"},
        {"<a\xc3\xa9/>", "<null>"},
        {"</a>", "<null>"},
        {"text<a/>", "<null>"},
        // Tags and blanks.
        {"<a/>", "a"},
        {" \r\n<a / >\n ", "a"},
        {"< a\tx = '1' / >", "a(x=1)"},
        {"<a>< /a>", "a"},
        {"<A_1[2]></A_1[2]>", "A_1[2]"},
        {"<a b='1' / x>", "<null>"},
        // Attribute forms and quotes.
        {"<a b/>", "a(b=)"},
        {"<a b=c1 d='2'e=\"3\"/>", "a(b=c1,d=2,e=3)"},
        {"<a b=1.5/>", "<null>"},
        {"<a b=x-y/>", "<null>"},
        {"<a b=/>", "<null>"},
        {"<a b='say \"hi\"' c=\"it's\"/>", "a(b=say \"hi\",c=it's)"},
        {"<a b='two\r\nlines'/>", "a(b=two\r\nlines)"},
        {"<a b='open/>", "<null>"},
        {"<a x='1' y='2' x='3'/>", "a(x=3,y=2)"},
        // Text and children.
        {"<a>  some text \n <b/></a>", "a\"some text \n \"{b}"},
        {"<a>x<b/></a>", "a\"x\"{b}"},
        {"<a><b/>after</a>", "<null>"},
        {"<a>\n  <b/>\n  <c>t</c>\n</a>", "a{b,c\"t\"}"},
        {"<a><b></c></a>", "a{b}"},
        {"<a><b>", "<null>"},
        {"<a>open", "<null>"},
        {"<a/><b/>", "a"},
        {"<a><b/></a><c>t<d/></c>", "a{b}"},
        {"<a/>\n text", "<null>"},
        // Entities: decoded in attribute values only, "&amp;" last.
        {"<a x='&lt;&gt;&amp;&quot;&apos;'/>", "a(x=<>&\"')"},
        {"<a x='&amp;lt; &#65; &nbsp;'/>", "a(x=&lt; &#65; &nbsp;)"},
        {"<a>&lt;b&gt;</a>", "a\"&lt;b&gt;\""},
    };
    for (const auto& c : cases) {
        // The input is streamed into the message because the loop would otherwise not tell which
        // row failed.
        EXPECT_EQ(ParseAndDescribe(c.text), c.expected) << c.text;
    }
}

TEST(SimpleXMLTest, WriterForms) {
    NodePtr meta(new CFileDataSimpleXMLNode("meta"));
    meta->SetAttribute("version", "3");
    EXPECT_STREQ(meta->ToString().c_str(), "<meta version=\"3\" />");

    NodePtr root(new CFileDataSimpleXMLNode("root"));
    root->SetAttribute("z", "1");
    root->SetAttribute("a", "<&\"'>");
    root->SetAttribute("z", "2");  // keeps its first place
    NodePtr child(new CFileDataSimpleXMLNode("child"));
    // Text is written raw while attribute values are encoded, so this "<" reaches the output
    // unchanged, unlike the one in attribute a.
    child->text = "a < b";
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(root->AddChild(meta));
    EXPECT_STREQ(root->ToString().c_str(),
                 "<root z=\"2\" a=\"&lt;&amp;&quot;&apos;&gt;\"><child>a < b</child><meta version=\"3\" /></root>");
    EXPECT_STREQ(child->ToString().c_str(), "<child>a < b</child>");
    EXPECT_EQ(CFileDataSimpleXMLNode::Parse(root->ToString()), NodePtr()) << "raw \"<\" in text no longer parses";

    child->text = "plain";
    // With harmless text the round trip works: the value of a is encoded by the writer and decoded
    // by the parser back to the same four special characters and ampersand order.
    EXPECT_EQ(ParseAndDescribe(root->ToString().c_str()), "root(z=2,a=<&\"'>){child\"plain\",meta(version=3)}");
}

TEST(SimpleXMLTest, EntityTables) {
    // The ampersand has to be replaced before the other characters. Done afterwards, the "&" of a
    // freshly made "&lt;" would be encoded again and give "&amp;lt;" for a plain "<".
    EXPECT_STREQ(CFileDataSimpleXMLNode::EncodeEntities("a&b<c>\"'").c_str(), "a&amp;b&lt;c&gt;&quot;&apos;");
    EXPECT_STREQ(CFileDataSimpleXMLNode::EncodeEntities("&lt;").c_str(), "&amp;lt;");
    // Decoding "&amp;" last is what keeps "&amp;lt;" at "&lt;". Decoded first, it would turn into
    // "&lt;" early and then into "<".
    EXPECT_STREQ(CFileDataSimpleXMLNode::DecodeEntities("&amp;lt;&lt;").c_str(), "&lt;<");
}

TEST(SimpleXMLTest, WriterGrowsPastItsFirstBlock) {
    NodePtr root(new CFileDataSimpleXMLNode("list"));
    for (int i = 0; i < 5000; ++i) {
        NodePtr item(new CFileDataSimpleXMLNode("item"));
        item->SetAttribute("id", String::Format("%d", i));
        item->text = "0123456789";
        root->AddChild(item);
    }
    const String text = root->ToString();
    // An item with a four-digit id takes 33 characters, so the 5000 items come to more than
    // 160000, well past 65536.
    EXPECT_GT(text.Length(), 65536);
    // The last 40 characters are the 33 of the final item and the 7 of "</list>", which shows that
    // the end survived the growth of the buffer.
    EXPECT_EQ(std::string(text.c_str()).substr(size_t(text.Length()) - 40),
              "<item id=\"4999\">0123456789</item></list>");
    NodePtr back = CFileDataSimpleXMLNode::Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->children.Count(), 5000u);
}

// Runs work on a thread with a small stack, so that anything recursing once per level of a deep tree
// overflows it.
template <typename Work>
void RunOnSmallStack(Work work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KB shared by 20000 levels leaves about 13 bytes per level, less than a call frame needs,
    // so recursion over the deep tree cannot fit.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes.
    // The work travels through the void pointer instead.
    auto entry = [](void* argument) -> void* {
        (*static_cast<Work*>(argument))();
        return nullptr;
    };
    // A failed assertion leaves only this helper, not the calling test, so the caller must notice
    // by itself that the work did not run.
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, &work), 0);
    // work is a local of this function and the thread uses it by address, so the join has to come
    // before the return.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(SimpleXMLTest, DeepTreesParseWriteAndReleaseWithoutRecursion) {
    const int depth = 20000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<n>";
    for (int i = 0; i < depth; ++i) text += "</n>";
    const String whole(text.c_str());
    // Each "<n>" has 3 characters, so the first depth * 3 characters are exactly the opening tags,
    // with no closing tag among them.
    const String unclosed(text.substr(0, size_t(depth) * 3).c_str());
    int32_t writtenLength = 0;
    // Each flag starts at the value that its check rejects, so work that never ran or returned
    // early fails the test. The written length of 0 does the same.
    bool parsed = false, cleared = false, unclosedParsed = true;
    RunOnSmallStack([&] {
        NodePtr root = CFileDataSimpleXMLNode::Parse(whole);
        parsed = bool(root);
        if (!root) return;
        writtenLength = root->ToString().Length();
        // Released here, inside the thread, so that destroying the whole chain of nodes is also
        // tried on the small stack.
        root.Release();

        root = CFileDataSimpleXMLNode::Parse(whole);
        // Clearing is a separate way of taking the tree apart from releasing the root, hence the
        // second parse.
        root->ClearContent();
        cleared = root->children.IsEmpty();
        // A failed parse releases the deep part it built.
        unclosedParsed = bool(CFileDataSimpleXMLNode::Parse(unclosed));
    });
    EXPECT_TRUE(parsed);
    // A level costs 7 characters, "<n>" and "</n>". The innermost takes 5 instead, so the total is
    // 20000 * 7 - 2 = 139998.
    EXPECT_EQ(writtenLength, depth * 7 - 2);  // the innermost element is "<n />"
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(unclosedParsed);
}

// Reading appends each new element without searching its siblings: 200k siblings took minutes when every
// append scanned the children before it.
TEST(SimpleXMLTest, ManySiblingsParseInLinearTime) {
    // No time is measured. Scanning the earlier siblings on each append would cost about 200000 *
    // 200000 / 2 = 20 billion steps, which shows as a test that hardly finishes.
    const uint32_t count = 200000;
    std::string text = "<meta>";
    for (uint32_t i = 0; i < count; ++i) text += "<e/>";
    text += "</meta>";
    const NodePtr root = CFileDataSimpleXMLNode::Parse(String(text.c_str()));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children.Count(), count);
}

TEST(SimpleXMLTest, NodeOperations) {
    NodePtr node(new CFileDataSimpleXMLNode("node"));
    EXPECT_STREQ(node->GetClassName(), "CFileDataSimpleXMLNode");
    EXPECT_FALSE(node->HasAttribute("a"));
    EXPECT_STREQ(node->GetAttribute("a", "fallback").c_str(), "fallback");
    EXPECT_EQ(node->attributes.Count(), 0u) << "a lookup inserts nothing";
    node->SetAttribute("a", "");
    EXPECT_TRUE(node->HasAttribute("a"));
    // An attribute that is present but empty wins over the fallback, so the fallback stands for
    // absence and not for an empty value.
    EXPECT_STREQ(node->GetAttribute("a", "fallback").c_str(), "");

    NodePtr child(new CFileDataSimpleXMLNode("child"));
    NodePtr grandchild(new CFileDataSimpleXMLNode("grandchild"));
    grandchild->SetAttribute("g", "1");
    child->AddChild(grandchild);
    EXPECT_TRUE(node->AddChild(child));
    // Duplicates are judged by identity and not by name: this same node is refused, while a
    // different node also called "child" is accepted below.
    EXPECT_FALSE(node->AddChild(child)) << "the same node twice";
    EXPECT_FALSE(node->AddChild(NodePtr()));
    EXPECT_TRUE(node->AddChild(NodePtr(new CFileDataSimpleXMLNode("child")))) << "another node of that name";

    node->text = "kept";
    node->ClearContent();
    // Attribute a and the children are gone, while the name and the text remain.
    EXPECT_EQ(Describe(*node), "node\"kept\"");
    EXPECT_EQ(Describe(*child), "child") << "children are cleared before they are let go";
    // The grandchild has lost its attribute g, so the clearing reaches further down than the
    // direct children.
    EXPECT_EQ(Describe(*grandchild), "grandchild");
    // The reference held by node is gone and the local pointer is the one left.
    EXPECT_EQ(child->refCount, 1);
}

using SimpleXMLFileTest = FileSystemFixture;

TEST_F(SimpleXMLFileTest, LoadSimpleXML) {
    m_folder.WriteFile("meta.xml", "<meta version=\"1\" />");
    m_folder.WriteFile("empty.xml", "");
    m_folder.WriteFile("broken.xml", "<meta>");
    // The length 9 is given explicitly because building the string from the bare literal would
    // stop at the NUL and leave out "junk".
    m_folder.WriteFile("nul.xml", std::string("<a/>\0junk", 9));
    CFileSystem& fs = Mount();
    NodePtr meta = fs.LoadSimpleXML("meta.xml");
    ASSERT_TRUE(meta);
    EXPECT_EQ(Describe(*meta), "meta(version=1)");
    EXPECT_FALSE(fs.LoadSimpleXML("missing.xml"));
    EXPECT_FALSE(fs.LoadSimpleXML("empty.xml"));
    EXPECT_FALSE(fs.LoadSimpleXML("broken.xml"));
    // Had the bytes after the NUL been parsed, "junk" would be text after the root, which the
    // grammar refuses.
    EXPECT_TRUE(fs.LoadSimpleXML("nul.xml")) << "the text ends at the first NUL byte";
}

}  // namespace
