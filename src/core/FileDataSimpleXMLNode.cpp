// CFileDataSimpleXMLNode: building and releasing trees, entities and the writer.
#include "core/FileDataSimpleXMLNode.h"

#include <cstring>
#include <utility>

#include "core/FileSystem.h"

namespace {

using NodePtr = CFileDataSimpleXMLNode::NodePtr;
using NodeArray = TDynArray<NodePtr, TaggedAllocator<MEMTAG_XML>>;
using CharBuffer = TDynArray<char, TaggedAllocator<MEMTAG_XML>>;

// The first block ToString writes into; deeper or wider trees grow it.
constexpr uint32_t kWriteBufferBytes = 65536;

// Releases an array of children without recursing into their destructors: a child about to lose its last
// reference hands its own children to the work list first, so a deep tree cannot exhaust the stack.
void ReleaseChildren(NodeArray& children) {
    // The early return matters for destructors: a node whose children were already handed on finds
    // an empty array here, so its destructor goes no deeper.
    if (children.IsEmpty()) {
        return;
    }
    NodeArray pending;
    for (NodePtr& child : children) {
        if (!pending.Add(child)) {
            break;  // out of memory: the rest go the recursive way
        }
    }
    children.Clear();
    while (!pending.IsEmpty()) {
        const uint32_t last = pending.Count() - 1;
        // Moving the Ptr out of the list adds no reference, which the count test below depends on:
        // a count of 1 then means this local is the last holder.
        NodePtr node = std::move(pending[last]);
        pending.RemoveAtSwap(last);
        // A node held elsewhere keeps its children and merely loses this reference. In an unshared
        // chain a-b-c, a puts b on the list and dies with an empty array, then b does the same
        // with c.
        if (node && node->refCount == 1) {
            for (NodePtr& child : node->children) {
                if (!pending.Add(child)) {
                    break;
                }
            }
            node->children.Clear();
        }
    }
}

// Grows by doubling, or to the exact size when doubling is too little or cannot be had. With 65530
// characters in a capacity of 65536 and 10 to add, 65540 are needed and 131072 reserved. The sums
// run in 64 bits because 32-bit counts could wrap round and pass the limit tests.
bool Append(CharBuffer& buffer, const char* chars, size_t count) {
    const uint64_t needed = uint64_t(buffer.Count()) + count;
    if (needed > UINT32_MAX) {
        return false;
    }
    if (needed > buffer.Capacity()) {
        uint64_t grown = 2 * uint64_t(buffer.Capacity());
        if (grown < needed) {
            grown = needed;
        }
        if (grown > UINT32_MAX || !buffer.Reserve(uint32_t(grown))) {
            if (!buffer.Reserve(uint32_t(needed))) {
                return false;
            }
        }
    }
    const uint32_t at = buffer.Count();
    buffer.Resize(uint32_t(needed));
    if (count) {
        memcpy(buffer.Data() + at, chars, count);
    }
    return true;
}

bool Append(CharBuffer& buffer, const char* chars) { return Append(buffer, chars, strlen(chars)); }

bool Append(CharBuffer& buffer, const String& text) { return Append(buffer, text.c_str(), size_t(text.Length())); }

// "<name attributes" and then " />" for an empty node, else ">text". True when the node stays open.
bool WriteOpening(CharBuffer& buffer, const CFileDataSimpleXMLNode& node, bool& ok) {
    // After one failed append `ok` stays false and the rest are skipped, so the buffer ends at the
    // failure instead of having a gap.
    ok = ok && Append(buffer, "<") && Append(buffer, node.name);
    for (const String& attributeName : node.attributeOrder) {
        const String value = CFileDataSimpleXMLNode::EncodeEntities(node.GetAttribute(attributeName, String()));
        ok = ok && Append(buffer, " ") && Append(buffer, attributeName) && Append(buffer, "=\"") &&
             Append(buffer, value) && Append(buffer, "\"");
    }
    if (node.text.IsEmpty() && node.children.IsEmpty()) {
        ok = ok && Append(buffer, " />");
        return false;
    }
    // Text goes out as it stands, because the parser decodes no entities in text and an encoded
    // form would come back changed.
    ok = ok && Append(buffer, ">") && Append(buffer, node.text);
    return true;
}

}  // namespace

CFileDataSimpleXMLNode::CFileDataSimpleXMLNode(const String& elementName) : name(elementName) {}

CFileDataSimpleXMLNode::~CFileDataSimpleXMLNode() { ReleaseChildren(children); }

void CFileDataSimpleXMLNode::ClearContent() {
    attributes.Clear();
    attributeOrder.Clear();
    // Every descendant is cleared, as a recursive ClearContent would, but with a work list.
    NodeArray pending;
    for (NodePtr& child : children) {
        pending.Add(child);
    }
    // The references in `pending` keep the counts above 1, so this call detaches the children
    // without taking their subtrees apart; the loop below still has to visit those.
    ReleaseChildren(children);
    while (!pending.IsEmpty()) {
        const uint32_t last = pending.Count() - 1;
        NodePtr node = std::move(pending[last]);
        pending.RemoveAtSwap(last);
        node->attributes.Clear();
        node->attributeOrder.Clear();
        for (NodePtr& child : node->children) {
            pending.Add(child);
        }
        ReleaseChildren(node->children);
    }
}

bool CFileDataSimpleXMLNode::HasAttribute(const String& attributeName) const {
    return attributes.Find(attributeName) != nullptr;
}

String CFileDataSimpleXMLNode::GetAttribute(const String& attributeName, const String& fallback) const {
    const String* value = attributes.FindValue(attributeName);
    return value ? *value : fallback;
}

// The order array gets a name when the map did not know it, so a repeated name is not written
// twice. Setting x to 1, y to 2 and x to 3 writes x as 3, then y as 2.
void CFileDataSimpleXMLNode::SetAttribute(const String& attributeName, const String& value) {
    auto inserted = attributes.FindOrInsert(attributeName);
    if (!inserted.element) {
        return;
    }
    inserted.element->value = value;
    if (!inserted.found) {
        attributeOrder.Add(attributeName);
    }
}

bool CFileDataSimpleXMLNode::AddChild(const NodePtr& child) {
    if (!child) {
        return false;
    }
    for (const NodePtr& existing : children) {
        // Nodes are compared by identity, so two separate nodes with the same name and content can
        // both be children.
        if (existing.Get() == child.Get()) {
            return false;
        }
    }
    return children.Add(child) != nullptr;
}

bool CFileDataSimpleXMLNode::AppendNewChild(const NodePtr& child) { return child && children.Add(child) != nullptr; }

// Walks depth first with a stack of open elements, each remembering its next child. For a node
// with two empty children, the node is pushed, both children are written as closed tags without a
// push, and its own closing tag follows once nextChild is 2.
bool CFileDataSimpleXMLNode::Write(CharBuffer& buffer) const {
    struct OpenElement {
        const CFileDataSimpleXMLNode* node;
        uint32_t nextChild;
    };
    TDynArray<OpenElement, TaggedAllocator<MEMTAG_XML>> open;
    bool ok = true;
    if (WriteOpening(buffer, *this, ok)) {
        ok = ok && open.Add(OpenElement{this, 0});
    }
    while (ok && !open.IsEmpty()) {
        OpenElement& top = open[open.Count() - 1];
        if (top.nextChild < top.node->children.Count()) {
            // nextChild moves on before the push below, because Add may relocate the array and
            // leave `top` dangling; hence the `continue` straight after.
            const CFileDataSimpleXMLNode* child = top.node->children[top.nextChild++].Get();
            if (WriteOpening(buffer, *child, ok)) {
                ok = ok && open.Add(OpenElement{child, 0});
            }
            continue;
        }
        ok = Append(buffer, "</") && Append(buffer, top.node->name) && Append(buffer, ">");
        open.RemoveAtSwap(open.Count() - 1);
    }
    return ok;
}

String CFileDataSimpleXMLNode::ToString() const {
    // A tree larger than the usual block grows the buffer instead of running past it.
    CharBuffer buffer;
    buffer.Reserve(kWriteBufferBytes);
    // Write adds no terminator, so one zero character is taken from the empty literal; the String
    // is built from a bare pointer.
    if (!Write(buffer) || !Append(buffer, "", 1)) {
        return String();
    }
    return String(buffer.Data());
}

String CFileDataSimpleXMLNode::DecodeEntities(const String& value) {
    if (!g_fileSystem) {
        return value;
    }
    const auto& entities = g_fileSystem->GetXmlEntities();
    String decoded = value;
    // Goes backwards because the table starts with the ampersand. Forwards, "&amp;lt;" would
    // become "&lt;" and then "<", losing a level of encoding.
    for (uint32_t i = entities.Count(); i-- > 0;) {
        decoded = decoded.GetReplaced(entities[i].value, entities[i].key);
    }
    return decoded;
}

String CFileDataSimpleXMLNode::EncodeEntities(const String& value) {
    if (!g_fileSystem) {
        return value;
    }
    String encoded = value;
    for (const auto& entity : g_fileSystem->GetXmlEntities()) {
        encoded = encoded.GetReplaced(entity.key, entity.value);
    }
    return encoded;
}

// Since this is noexcept, a null result makes the new-expression yield null without running the
// constructor, so Parse can test the node it has just made.
void* CFileDataSimpleXMLNode::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_XML);
}

void CFileDataSimpleXMLNode::operator delete(void* address) { g_memoryManager->Free(address); }
