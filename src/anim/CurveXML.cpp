// The XML form of curves: "curve" elements with "node" children, and the "curve_color" pair.
#include <cmath>
#include <cstdio>

#include "anim/CurveClasses.h"
#include "core/CrtNumbers.h"
#include "core/StringConstants.h"

namespace CurveXMLLocal {

// Stored curves use these names, brackets included; the simple XML layer accepts them.
const char* const kCurve = "curve";
const char* const kCurveColor = "curve_color";
const char* const kNode = "node";
const char* const kId = "id";
const char* const kUseXAsTime = "use_x_as_time";
const char* const kValueYMin = "value_y_min";
const char* const kValueYMax = "value_y_max";
const char* const kPosition = "position";
const char* const kPositionTime = "position_time";
const char* const kBreak = "break";
const char* const kBezier = "bezier";
const char* const kSmooth = "smooth";
const char* const kInHandle = "bezier[0]";
const char* const kOutHandle = "bezier[1]";
const char* const kAlpha = "alpha";
const char* const kColor = "color";

String FormatNumber(float value) { return CStringBuffer::FromFloat(value, -1, false); }

// Every flag value but exactly "0" counts as set.
bool ReadFlag(const CFileDataSimpleXMLNode& element, const char* name) {
    // An absent attribute reads as unset, which is why SaveCurveElement can leave out the flags
    // that are false.
    const String key(name);
    return element.HasAttribute(key) && element.GetAttribute(key, g_str_0) != g_str_0;
}

// False when the vector holds a number beyond the float range: its infinity would be written as a text that
// reads back as another number.
template <typename T>
bool ReadVector(const CFileDataSimpleXMLNode& element, const char* name, T* v) {
    *v = T{};
    // The target is zeroed first and a missing attribute still returns true, so a node without
    // handles loads with zero handles. The components are filled as an array starting at x, so T
    // must hold its floats contiguously in x, y, z, w order.
    const String key(name);
    return !element.HasAttribute(key) ||
           ParseCurveVector(element.GetAttribute(key, g_emptyString), &v->x, TCurveComponents<T>::kCount);
}

template <typename T>
String WriteVector(const T& v) {
    return FormatCurveVector(&v.x, TCurveComponents<T>::kCount);
}

}  // namespace CurveXMLLocal

// Writes the components with %g, which keeps six significant digits, so a stored value is rounded:
// 0.12345678 is written as 0.123457 and loads as that. Any count other than 2 or 3 reads four
// floats from c.
String FormatCurveVector(const float* c, int count) {
    switch (count) {
        case 2:
            return String::Format("(%g,%g)", double(c[0]), double(c[1]));
        case 3:
            return String::Format("(%g,%g,%g)", double(c[0]), double(c[1]), double(c[2]));
        default:
            return String::Format("(%g,%g,%g,%g)", double(c[0]), double(c[1]), double(c[2]), double(c[3]));
    }
}

// Reads the text that FormatCurveVector writes. The count must be 2, 3 or 4, because count - 2
// picks the pattern: 3 gives index 1, the three-number form. How many numbers the scan matched is
// not checked; the result is false just when a component ends up infinite or not a number.
bool ParseCurveVector(const String& text, float* c, int count) {
    static const char* const kPatterns[] = {"(%f,%f)", "(%f,%f,%f)", "(%f,%f,%f,%f)"};
    float* const fields[] = {c, c + 1, c + 2, c + 3};
    // Zeroing comes before the scan, so components the text does not supply stay 0: "(1,2)" read
    // with count 3 gives 1, 2, 0.
    for (int i = 0; i < count; ++i) {
        c[i] = 0.0f;
    }
    CrtScanFloats(text.c_str(), kPatterns[count - 2], fields);
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(c[i])) {
            return false;
        }
    }
    return true;
}

// Builds the "curve" element shared by the plain curves and CCurve2D, which adds its range
// afterwards. Attributes are written where they differ from what loading assumes when they are
// absent, and the children follow the node order, which LoadCurveElement keeps. The result is null
// when the element could not be created.
template <typename T, typename Calc>
CurveXMLNodePtr CCurve<T, Calc>::SaveCurveElement(const String& id) const {
    using namespace CurveXMLLocal;
    CurveXMLNodePtr element(new CFileDataSimpleXMLNode(String(kCurve)));
    if (!element) {
        return element;
    }
    if (!id.IsEmpty()) {
        element->SetAttribute(String(kId), id);
    }
    if (useXAsTime) {
        element->SetAttribute(String(kUseXAsTime), g_str_1);
    }
    const uint32_t count = nodes.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const Node& node = nodes[i];
        CurveXMLNodePtr child(new CFileDataSimpleXMLNode(String(kNode)));
        if (!child) {
            break;
        }
        child->SetAttribute(String(kPosition), WriteVector(node.value));
        // A positionTime of -1 means that no explicit time was given, so nothing is written and
        // loading leaves the field as Node constructs it.
        if (node.positionTime != -1.0f) {
            child->SetAttribute(String(kPositionTime), FormatNumber(node.positionTime));
        }
        // Break wins over bezier: a node with both flags is saved as a break node alone, without
        // its bezier and smooth flags.
        if (node.brk) {
            child->SetAttribute(String(kBreak), g_str_1);
        } else if (node.bezier) {
            child->SetAttribute(String(kBezier), g_str_1);
            child->SetAttribute(String(kSmooth), node.smooth ? g_str_1 : g_str_0);
        }
        // Handles are stored where a bezier node makes them matter. With three nodes of which just
        // the middle one is bezier, node 0 writes its out handle because its successor is bezier,
        // node 1 writes its own out handle, and node 2 writes its in handle because its
        // predecessor is bezier.
        if (i > 0 && nodes[i - 1].bezier) {
            child->SetAttribute(String(kInHandle), WriteVector(node.inHandle));
        }
        if (node.bezier || (i + 1 < count && nodes[i + 1].bezier)) {
            child->SetAttribute(String(kOutHandle), WriteVector(node.outHandle));
        }
        element->AddChild(child);
    }
    return element;
}

// Replaces the whole content of the curve from a "curve" element. An element of another name is
// refused before anything is touched, so the old nodes survive that; past this check they are
// gone, and a number that cannot be used leaves the curve empty.
template <typename T, typename Calc>
bool CCurve<T, Calc>::LoadCurveElement(const CFileDataSimpleXMLNode& element) {
    using namespace CurveXMLLocal;
    if (element.GetName() != String(kCurve)) {
        return false;
    }
    nodes.Clear();
    // The built samples go, so the next evaluation builds afresh; the sample count N stays.
    samples.Clear();
    cachedScale = T{};
    // The flag comes from the element alone: without the attribute it becomes false even on a
    // curve constructed with true. CCurveColor::LoadFromXML has to put it back for this reason.
    useXAsTime = ReadFlag(element, kUseXAsTime);
    const String nodeName(kNode);
    const String positionTimeName(kPositionTime);
    bool finite = true;
    for (const CFileDataSimpleXMLNode::NodePtr& child : element.children) {
        if (!child || child->GetName() != nodeName) {
            continue;
        }
        Node node;
        if (!ReadVector(*child, kPosition, &node.value) || !ReadVector(*child, kInHandle, &node.inHandle) ||
            !ReadVector(*child, kOutHandle, &node.outHandle)) {
            finite = false;
            break;
        }
        node.brk = ReadFlag(*child, kBreak);
        node.bezier = ReadFlag(*child, kBezier);
        node.smooth = ReadFlag(*child, kSmooth);
        if (child->HasAttribute(positionTimeName)) {
            // An explicit time also becomes the node's position. A time that is refused ends the
            // load in the same way as a bad vector.
            if (!CrtReadFiniteFloat(child->GetAttribute(positionTimeName, g_emptyString).c_str(), &node.positionTime)) {
                finite = false;
                break;
            }
            node.position = node.positionTime;
        }
        nodes.Add(node);
    }
    // The version moves on failure as well, since the previous nodes have already been dropped by
    // then.
    ++version;
    if (!finite) {
        // A refused curve is left empty rather than cut short.
        nodes.Clear();
    }
    return finite;
}

template <typename T, typename Calc>
CurveXMLNodePtr CCurve<T, Calc>::SaveToXML(const String& id) const {
    return SaveCurveElement(id);
}

template <typename T, typename Calc>
bool CCurve<T, Calc>::LoadFromXML(const CurveXMLNodePtr& element) {
    return element && LoadCurveElement(*element);
}

// These member templates are defined in this source file, so each pair of value type and
// calculator used elsewhere must be instantiated here; a new curve type needs its own line or it
// will not link. The macro is variadic because its argument contains a comma.
#define IQ_CURVE_XML_INSTANCE(...)                                                       \
    template CurveXMLNodePtr CCurve<__VA_ARGS__>::SaveCurveElement(const String&) const; \
    template bool CCurve<__VA_ARGS__>::LoadCurveElement(const CFileDataSimpleXMLNode&);  \
    template CurveXMLNodePtr CCurve<__VA_ARGS__>::SaveToXML(const String&) const;        \
    template bool CCurve<__VA_ARGS__>::LoadFromXML(const CurveXMLNodePtr&);
IQ_CURVE_XML_INSTANCE(Vec2, CalculateVec<Vec2>)
IQ_CURVE_XML_INSTANCE(Vec3, CalculateVec<Vec3>)
IQ_CURVE_XML_INSTANCE(Vec4, CalculateVec<Vec4>)
IQ_CURVE_XML_INSTANCE(Vec4, CalculateQuaternion)
#undef IQ_CURVE_XML_INSTANCE

// --- CCurve2D: the y range rides on the "curve" element ---

CurveXMLNodePtr CCurve2D::SaveToXML(const String& id) const {
    using namespace CurveXMLLocal;
    CurveXMLNodePtr element = SaveCurveElement(id);
    if (!element) {
        return element;
    }
    // The default range 0..1 is left out, and LoadFromXML falls back to the same numbers. A curve
    // with the range 0..2 therefore writes value_y_max alone. The two defaults must stay in step.
    if (valueYMin != 0.0f) {
        element->SetAttribute(String(kValueYMin), FormatNumber(valueYMin));
    }
    if (valueYMax != 1.0f) {
        element->SetAttribute(String(kValueYMax), FormatNumber(valueYMax));
    }
    return element;
}

bool CCurve2D::LoadFromXML(const CurveXMLNodePtr& element) {
    using namespace CurveXMLLocal;
    if (!element || !LoadCurveElement(*element)) {
        return false;
    }
    float yMin = 0.0f;
    float yMax = 1.0f;
    // Both limits are read into locals first, so the curve's range changes only after both have
    // been accepted.
    if (!CrtReadFiniteFloat(element->GetAttribute(String(kValueYMin), g_str_0).c_str(), &yMin) ||
        !CrtReadFiniteFloat(element->GetAttribute(String(kValueYMax), g_str_1).c_str(), &yMax)) {
        // The nodes were loaded successfully by this point, so they are emptied again to keep the
        // rule that a refused curve holds none. The earlier range stays in place.
        nodes.Clear();
        ++version;
        return false;
    }
    valueYMin = yMin;
    valueYMax = yMax;
    return true;
}

// --- CCurveColor: "curve_color" with the alpha and colour curves as children ---

CurveXMLNodePtr CCurveColor::SaveToXML(const String& id) const {
    using namespace CurveXMLLocal;
    CurveXMLNodePtr element(new CFileDataSimpleXMLNode(String(kCurveColor)));
    if (!element) {
        return element;
    }
    if (!id.IsEmpty()) {
        element->SetAttribute(String(kId), id);
    }
    // The ids given here are what tells the two children apart when loading; their order does not
    // matter there.
    element->AddChild(alpha->SaveToXML(String(kAlpha)));
    element->AddChild(colour->SaveToXML(String(kColor)));
    return element;
}

bool CCurveColor::LoadFromXML(const CurveXMLNodePtr& element) {
    using namespace CurveXMLLocal;
    if (!element || element->GetName() != String(kCurveColor)) {
        return false;
    }
    // Both curves are emptied up front, so a pair that lacks one child ends with that curve empty
    // and still counts as loaded.
    alpha->Clear();
    colour->Clear();
    const String curveName(kCurve);
    const String idName(kId);
    const String alphaName(kAlpha);
    const String colorName(kColor);
    for (const CFileDataSimpleXMLNode::NodePtr& child : element->children) {
        if (!child || child->GetName() != curveName) {
            continue;
        }
        // A curve with an unknown or missing id is skipped without failing the load. If an id
        // occurs twice, the later child replaces the earlier one, as each load starts by clearing
        // the nodes.
        const String id = child->GetAttribute(idName, g_emptyString);
        bool loaded = true;
        if (id == colorName) {
            loaded = colour->LoadFromXML(child);
        } else if (id == alphaName) {
            loaded = alpha->LoadFromXML(child);
        }
        if (!loaded) {
            return false;
        }
    }
    // A colour curve is always time-based, whatever its children said.
    if (!colour->useXAsTime) {
        // The child's load took the flag from its attribute, so a child without use_x_as_time
        // arrives here with false. The version moves just when the flag really changes.
        colour->useXAsTime = true;
        ++colour->version;
    }
    if (!alpha->useXAsTime) {
        alpha->useXAsTime = true;
        ++alpha->version;
    }
    return true;
}
