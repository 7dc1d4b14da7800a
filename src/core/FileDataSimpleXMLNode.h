// CFileDataSimpleXMLNode: one element of the engine's reduced XML (a name, attributes, text, child elements),
// with its parser and its one-line writer.
#pragma once

#include <cstddef>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"

// The grammar is small: elements with attributes, and text that may only come before an element's first
// child; no declarations, comments, CDATA or entities in text (attribute values decode the five standard
// entities). Names are ASCII letters, digits, "_", "[" and "]". Write produces what Parse accepts, so a tree
// reads back unchanged unless some element text holds "<" or starts with a blank.
//
// A tree is held through Ptrs without the global lock: build and read it on one thread at a time. Parsing,
// writing and releasing are iterative, so the depth of a tree is bounded by memory alone.
class CFileDataSimpleXMLNode : public CRefCountedObject {
public:
    using NodePtr = Ptr<CFileDataSimpleXMLNode, PtrGuardianMultiThreadsUnsafe>;

    explicit CFileDataSimpleXMLNode(const String& elementName);
    ~CFileDataSimpleXMLNode() override;

    // Drops the attributes and every child (after clearing it); the name and the text stay.
    void ClearContent() override;
    const char* GetClassName() const override { return "CFileDataSimpleXMLNode"; }

    const String& GetName() const { return name; }
    bool HasAttribute(const String& attributeName) const;
    // The attribute's value, or fallback when the node has none of that name (nothing is inserted).
    String GetAttribute(const String& attributeName, const String& fallback) const;
    // A new name goes to the end of the attribute order; an existing one keeps its place.
    void SetAttribute(const String& attributeName, const String& value);
    // Appends the child; false (and nothing changes) for a null Ptr or a node that is already a child.
    bool AddChild(const NodePtr& child);
    // Appends a node the caller has just made, so it cannot be a child yet: no search of the children, which
    // would make reading N siblings cost N^2. False (nothing changes) for a null Ptr or when memory ran out.
    bool AppendNewChild(const NodePtr& child);

    // The root element of the text; empty when the text is empty or breaks the grammar.
    static NodePtr Parse(const String& text);

    // Appends the node and its descendants to the buffer as one line (no terminating zero), growing the
    // buffer as needed; false when memory ran out, with the buffer holding what was written until then.
    bool Write(TDynArray<char, TaggedAllocator<MEMTAG_XML>>& buffer) const;
    // The whole tree as one line; empty when memory ran out.
    String ToString() const;

    // Entities to their characters ("&amp;" last, so an encoded "&lt;" stays "&lt;"); characters to their
    // entities ("&" first, so nothing is encoded twice). Other entities and character references stay.
    static String DecodeEntities(const String& value);
    static String EncodeEntities(const String& value);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    String name;
    String text;
    TMap<String, String> attributes;
    TDynArray<String, TaggedAllocator<MEMTAG_XML>> attributeOrder;
    TDynArray<NodePtr, TaggedAllocator<MEMTAG_XML>> children;
};
