// CFileDataSimpleXMLNode::Parse: the reduced XML grammar, read with an explicit stack of open elements.
#include <cstring>

#include "core/FileDataSimpleXMLNode.h"

namespace {

using NodePtr = CFileDataSimpleXMLNode::NodePtr;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII only: bytes from 128 up never belong to a name.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '[' ||
           c == ']';
}

// The text and the position in it; every token reader skips the blanks before its token.
class ParseCursor {
public:
    explicit ParseCursor(const String& text) : m_chars(text.c_str()), m_length(size_t(text.Length())) {}

    bool AtEnd() const { return m_pos >= m_length; }
    char Peek() const { return AtEnd() ? '\0' : m_chars[m_pos]; }
    void Skip() { ++m_pos; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(m_chars[m_pos])) {
            ++m_pos;
        }
    }
    // Skips blanks, then takes the character when it is c.
    bool Take(char c) {
        SkipBlanks();
        if (Peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }
    // Skips blanks, then reads a name; false when none stands there.
    bool ReadName(String& out) {
        SkipBlanks();
        const size_t start = m_pos;
        while (!AtEnd() && IsNameChar(m_chars[m_pos])) {
            ++m_pos;
        }
        if (m_pos == start) {
            return false;
        }
        out = Piece(start, m_pos);
        return true;
    }
    // Skips blanks, then reads a quoted value (up to the next quote of its own kind) or a bare name.
    bool ReadValue(String& out) {
        SkipBlanks();
        const char quote = Peek();
        if (quote != '"' && quote != '\'') {
            return ReadName(out);
        }
        const size_t start = m_pos + 1;
        const void* close = memchr(m_chars + start, quote, m_length - start);
        if (!close) {
            return false;
        }
        const size_t end = size_t(static_cast<const char*>(close) - m_chars);
        out = Piece(start, end);
        m_pos = end + 1;
        return true;
    }
    // Everything from here up to the next "<" or the end.
    String ReadRun() {
        const size_t start = m_pos;
        const void* next = memchr(m_chars + start, '<', m_length - start);
        m_pos = next ? size_t(static_cast<const char*>(next) - m_chars) : m_length;
        return Piece(start, m_pos);
    }

private:
    String Piece(size_t start, size_t end) const {
        return CStringBuffer::Concat(String(), m_chars + start, int32_t(end - start));
    }

    const char* m_chars;
    size_t m_length;
    size_t m_pos = 0;
};

// Reads attributes up to "/>" or ">". Returns false on a grammar error; sets open when the tag ended in ">".
bool ReadAttributes(ParseCursor& cursor, CFileDataSimpleXMLNode& node, bool& open) {
    String attributeName;
    String value;
    for (;;) {
        cursor.SkipBlanks();
        if (cursor.Take('/')) {
            open = false;
            return cursor.Take('>');
        }
        if (cursor.Take('>')) {
            open = true;
            return true;
        }
        if (!cursor.ReadName(attributeName)) {
            return false;
        }
        value = String();
        if (cursor.Take('=')) {
            if (!cursor.ReadValue(value)) {
                return false;
            }
            value = CFileDataSimpleXMLNode::DecodeEntities(value);
        }
        node.SetAttribute(attributeName, value);
    }
}

}  // namespace

NodePtr CFileDataSimpleXMLNode::Parse(const String& text) {
    if (text.IsEmpty()) {
        return {};
    }
    ParseCursor cursor(text);
    NodePtr root;
    // The stack holds its elements, so an element outside the root (a second top-level one) lives until it
    // closes and is then dropped.
    TDynArray<NodePtr> open;
    String name;
    for (;;) {
        cursor.SkipBlanks();
        if (cursor.AtEnd()) {
            break;
        }
        if (cursor.Peek() == '<') {
            cursor.Skip();
            if (cursor.Take('/')) {
                if (!cursor.ReadName(name) || open.IsEmpty()) {
                    return {};
                }
                // The name is not compared: a closing tag closes the innermost element.
                open.RemoveAtSwap(open.Count() - 1);
                if (!cursor.Take('>')) {
                    return {};
                }
                continue;
            }
            if (!cursor.ReadName(name)) {
                return {};  // "<?", "<!" and the like
            }
            NodePtr node(new CFileDataSimpleXMLNode(name));
            if (!node) {
                return {};
            }
            if (!root) {
                root = node;
            }
            if (!open.IsEmpty() && !open[open.Count() - 1]->AppendNewChild(node)) {
                return {};
            }
            bool isOpen = false;
            if (!ReadAttributes(cursor, *node, isOpen)) {
                return {};
            }
            if (isOpen && !open.Add(node)) {
                return {};
            }
            continue;
        }
        // Text belongs to an open element and only comes before its first child.
        if (open.IsEmpty()) {
            return {};
        }
        CFileDataSimpleXMLNode& current = *open[open.Count() - 1];
        if (!current.children.IsEmpty()) {
            return {};
        }
        const String run = cursor.ReadRun();
        current.text = current.text.IsEmpty() ? run : CStringBuffer::Concat(current.text, run.c_str(), run.Length());
    }
    if (!open.IsEmpty()) {
        return {};
    }
    return root;
}
