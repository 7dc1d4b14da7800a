// bodygen: the character description read, its mesh, skeleton, skin, ragdoll and animations made as kitpack XML
// and written as packfiles.
#include "bodygen/BodyGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/FileDataSimpleXMLNode.h"
#include "kitpack/KitPackXml.h"
#include "platform/physkit/PhysKitPackfile.h"

namespace BodyGenLocal {

using Node = CFileDataSimpleXMLNode;
using NodePtr = CFileDataSimpleXMLNode::NodePtr;

// Turns one XML text into a body packfile, one packfile per animation and a plain-text material.
// Read fills a Description, the Xml functions turn it into kitpack text, and Pack converts that
// text to bytes and reads them back. A bone is known by its index in Description::bones, so the
// order in the XML fixes blend indices, skin binds, mapper entries and animation tracks alike.
// Failures leave their first message in the Description, and BuildBodyFiles hands over the files
// only when all of them were made.
struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Bone {
    std::string name;
    // Smaller than the bone's own index, because Read accepts only a parent listed earlier; a walk
    // up the parents therefore ends at -1.
    int parent = -1;
    V3 offset;          // from the parent, in the parent's frame (bones keep the model's axes at rest)
    V3 model;           // where it stands in the model at rest
    V3 boxMin, boxMax;  // its block of the mesh, in its own frame; empty when min == max
    float mass = 0.0f;  // > 0: the bone has a ragdoll body of this mass
    int body = -1;      // its index among the ragdoll's bodies
};

// A key list over the animation's length: evenly spaced values, linear between them.
struct Track {
    int bone = -1;
    bool turn = true;  // a turn about the axis (radians), else a lift along z (metres)
    // Read scales it to unit length, which the half-angle formula in AnimationXml needs to give a
    // unit quaternion. A lift leaves it zero.
    V3 axis;
    // Not empty once Read has accepted it, which KeyAt relies on. Three keys over 2 seconds stand
    // at 0, 1 and 2 seconds; a single key holds throughout.
    std::vector<float> keys;
};

struct Animation {
    std::string name;
    float duration = 1.0f;
    int frames = 2;
    // The speed of the animation's reference frame (its extracted motion), metres per second; none when zero.
    V3 motion;
    // Set by the presence of a motion attribute, not by its value: "0 0 0" still gets a motion
    // sample for every frame.
    bool moves = false;
    std::vector<Track> tracks;
};

struct Description {
    std::string name;
    std::string material;
    std::string texture;
    std::vector<Bone> bones;
    std::vector<Animation> animations;
    std::string error;

    // Keeps the first message and returns false, so a caller can return its result directly. The
    // innermost cause wins: for mass="abc" the message from Numbers stays and Read's "a mass must
    // be above 0" is dropped.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }
    // Returns the index, or -1 for an unknown name. While Read runs it sees just the bones stored
    // so far, which is what makes parents come before children and bones before the animations
    // that use them.
    int Find(const std::string& bone) const {
        for (size_t i = 0; i < bones.size(); ++i) {
            if (bones[i].name == bone) return int(i);
        }
        return -1;
    }
};

// Copies the value into a std::string the caller owns. Callers test optional attributes with
// empty(), so box="" counts as no box.
std::string Attr(const Node& node, const char* name, const char* fallback = "") {
    return node.GetAttribute(String(name), String(fallback)).c_str();
}

// Reads numbers separated by white space into out, replacing what it held. An expected count of 0
// accepts any count, even none, so the caller must check for an empty list itself. "1,2" fails at
// the comma, and "nan", "inf" or a value too large for a float fail the finite test.
bool Numbers(Description& d, const std::string& text, std::vector<float>& out, size_t expected, const char* what) {
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (!*p) break;
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // strtof leaves end at p when it reads nothing; without this test the loop would stay on
        // the same character for ever.
        if (end == p || !std::isfinite(v)) return d.Fail(std::string("a number of ") + what + " does not read");
        out.push_back(v);
        p = end;
    }
    if (expected && out.size() != expected) return d.Fail(std::string("wrong count of numbers in ") + what);
    return true;
}

// Takes the elements in document order and stops at the first fault, leaving d partly filled, so d
// is usable only after true. Checks that need the complete bone list, and the numbering of the
// ragdoll bodies, come after the loop.
bool Read(Description& d, const std::string& xml) {
    const NodePtr root = Node::Parse(String(xml.c_str()));
    if (!root || std::strcmp(root->GetName().c_str(), "body") != 0) return d.Fail("the description is not a <body>");
    d.name = Attr(*root, "name");
    d.material = Attr(*root, "material", "body");
    d.texture = Attr(*root, "texture");
    if (d.name.empty()) return d.Fail("the body has no name");
    // Shared by the Numbers calls below; each one overwrites it, so values are copied out before
    // the next attribute is read.
    std::vector<float> f;
    for (const NodePtr& child : root->children) {
        const std::string kind = child->GetName().c_str();
        if (kind == "bone") {
            Bone bone;
            bone.name = Attr(*child, "name");
            if (bone.name.empty() || d.Find(bone.name) >= 0) return d.Fail("a bone without a name of its own");
            const std::string parent = Attr(*child, "parent");
            bone.parent = parent.empty() ? -1 : d.Find(parent);
            // A misspelt parent gets this message too, as Find cannot tell it from one listed
            // later.
            if (!parent.empty() && bone.parent < 0) return d.Fail("bone " + bone.name + ": its parent comes later");
            if (bone.parent < 0 && !d.bones.empty()) return d.Fail("bone " + bone.name + ": only the first is a root");
            if (!Numbers(d, Attr(*child, "t", "0 0 0"), f, 3, "a bone's t")) return false;
            bone.offset = V3{f[0], f[1], f[2]};
            // Bones have no turn at rest, so model positions are plain sums: a parent at 0 0 1 and
            // an offset of 0 0 0.5 give 0 0 1.5. The parent's sum is already final because it was
            // read earlier.
            bone.model = bone.offset;
            if (bone.parent >= 0) {
                const V3& at = d.bones[size_t(bone.parent)].model;
                bone.model = V3{at.x + f[0], at.y + f[1], at.z + f[2]};
            }
            if (!Attr(*child, "box").empty()) {
                if (!Numbers(d, Attr(*child, "box"), f, 6, "a bone's box")) return false;
                bone.boxMin = V3{f[0], f[1], f[2]};
                bone.boxMax = V3{f[3], f[4], f[5]};
                // All three sides must be positive, which is why later code can test x alone to
                // see whether a bone has a box.
                if (!(f[0] < f[3] && f[1] < f[4] && f[2] < f[5])) return d.Fail("bone " + bone.name + ": an empty box");
            }
            if (!Attr(*child, "mass").empty()) {
                // f[0] is looked at only after Numbers has stored exactly one value; the order of
                // the two tests matters.
                if (!Numbers(d, Attr(*child, "mass"), f, 1, "a bone's mass") || !(f[0] > 0.0f)) {
                    return d.Fail("bone " + bone.name + ": a mass must be above 0");
                }
                if (!(bone.boxMin.x < bone.boxMax.x)) return d.Fail("bone " + bone.name + ": a body needs a box");
                bone.mass = f[0];
            }
            d.bones.push_back(bone);
        } else if (kind == "animation") {
            Animation animation;
            animation.name = Attr(*child, "name");
            if (animation.name.empty()) return d.Fail("an animation without a name");
            if (!Numbers(d, Attr(*child, "duration", "1"), f, 1, "an animation's duration") || !(f[0] > 0.0f)) {
                return d.Fail("animation " + animation.name + ": its duration must be above 0");
            }
            animation.duration = f[0];
            // atoi gives 0 for text that does not start with a number, which the range check
            // refuses. At least two frames are needed because AnimationXml divides by frames - 1.
            animation.frames = std::atoi(Attr(*child, "frames", "2").c_str());
            if (animation.frames < 2 || animation.frames > 1000) {
                return d.Fail("animation " + animation.name + ": frames must be 2..1000");
            }
            if (!Attr(*child, "motion").empty()) {
                if (!Numbers(d, Attr(*child, "motion"), f, 3, "an animation's motion")) return false;
                animation.motion = V3{f[0], f[1], f[2]};
                animation.moves = true;
            }
            for (const NodePtr& part : child->children) {
                Track track;
                const std::string partKind = part->GetName().c_str();
                track.turn = partKind == "turn";
                if (!track.turn && partKind != "lift") return d.Fail("an animation holds <turn> and <lift> only");
                track.bone = d.Find(Attr(*part, "bone"));
                if (track.bone < 0) return d.Fail("animation " + animation.name + ": a key list names no bone");
                if (track.turn) {
                    if (!Numbers(d, Attr(*part, "axis"), f, 3, "a turn's axis")) return false;
                    const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
                    if (!(length > 0.0f)) return d.Fail("a turn's axis has no length");
                    track.axis = V3{f[0] / length, f[1] / length, f[2] / length};
                }
                if (!Numbers(d, Attr(*part, track.turn ? "angles" : "heights"), track.keys, 0, "a key list")) {
                    return false;
                }
                if (track.keys.empty()) return d.Fail("animation " + animation.name + ": an empty key list");
                animation.tracks.push_back(track);
            }
            // Prefixed last, so the messages above show the name as written in the XML. Body
            // "demo" with animation "walk" becomes "demo_walk", which also names its packfile.
            animation.name = d.name + "_" + animation.name;
            d.animations.push_back(animation);
        } else {
            return d.Fail("unknown element <" + kind + ">");
        }
    }
    if (d.bones.empty()) return d.Fail("the body has no bones");
    // The highest index is thus 75, which fits the single byte MeshXml uses for a blend index.
    if (d.bones.size() > 76) return d.Fail("more than 76 bones");
    int bodies = 0;
    // Numbers the bodies in bone order, so an ancestor's body comes before its descendants'
    // bodies. With masses on bones 0, 2 and 3, the bodies are 0, 1 and 2, and bone 1 keeps -1.
    for (Bone& bone : d.bones) {
        if (bone.mass > 0.0f) bone.body = bodies++;
    }
    // With a body on the root, every other body finds an ancestor to be jointed to, so the ragdoll
    // hangs together as one piece.
    if (bodies > 0 && d.bones[0].body != 0) return d.Fail("a ragdoll's first body is the root bone's");
    return true;
}

// ---- kitpack XML ----

std::string Num(float v) {
    // Nine significant digits bring a float back unchanged when it is read again; 0.1f is written
    // as 0.100000001.
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", double(v));
    return text;
}

std::string Vec(const V3& v) { return Num(v.x) + " " + Num(v.y) + " " + Num(v.z); }

// Appends the float's four bytes in memory order as eight hex digits: 1.0f gives "0000803f". The
// ninth char of the buffer holds the terminator.
void PutFloat(std::string& hex, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);  // the packfile is little-endian, as this machine is
    char text[9];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    hex += text;
}

void PutBytes(std::string& hex, uint8_t a, uint8_t b, uint8_t c, uint8_t e) {
    char text[9];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", a, b, c, e);
    hex += text;
}

// The skeleton's element: bones parent first, reference pose their offsets (no turn at rest).
std::string SkeletonXml(const Description& d) {
    std::string out = "<skeleton name=\"body\">";
    for (const Bone& bone : d.bones) {
        out += "<bone name=\"" + bone.name + "\" parent=\"" + std::to_string(bone.parent) + "\" t=\"" +
               Vec(bone.offset) + "\"/>";
    }
    return out + "</skeleton>";
}

// Each bone's box as six faces of four vertices, every vertex bound to its bone alone. Vertices: position,
// normal, texture coordinate, blend weights, blend indices (40 bytes); the mesh is in the model's space.
std::string MeshXml(const Description& d) {
    std::string hex;
    std::string indices;
    uint32_t count = 0;
    // A bone without a box adds no vertices but still uses up its index, so b stays the index in
    // the skeleton and in the skin's binds.
    for (size_t b = 0; b < d.bones.size(); ++b) {
        const Bone& bone = d.bones[b];
        if (!(bone.boxMin.x < bone.boxMax.x)) continue;
        const float lo[3] = {bone.model.x + bone.boxMin.x, bone.model.y + bone.boxMin.y, bone.model.z + bone.boxMin.z};
        const float hi[3] = {bone.model.x + bone.boxMax.x, bone.model.y + bone.boxMax.y, bone.model.z + bone.boxMax.z};
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                // The other two axes follow in cyclic order, so u, v and axis form a right-handed
                // set. Corners 0 to 3 then run (lo, lo), (hi, lo), (hi, hi), (lo, hi), which is
                // counter-clockwise when looked at from the positive end of the axis.
                const int u = (axis + 1) % 3;
                const int v = (axis + 2) % 3;
                for (int corner = 0; corner < 4; ++corner) {
                    float p[3];
                    p[axis] = side ? hi[axis] : lo[axis];
                    p[u] = (corner == 1 || corner == 2) ? hi[u] : lo[u];
                    p[v] = corner >= 2 ? hi[v] : lo[v];
                    float n[3] = {0.0f, 0.0f, 0.0f};
                    n[axis] = side ? 1.0f : -1.0f;
                    // Vertices are not shared between faces, since each face has its own normal
                    // and texture corners: a box makes 24 vertices and 36 indices.
                    for (float c : p) PutFloat(hex, c);
                    for (float c : n) PutFloat(hex, c);
                    PutFloat(hex, (corner == 1 || corner == 2) ? 1.0f : 0.0f);
                    PutFloat(hex, corner >= 2 ? 1.0f : 0.0f);
                    // One weight, and the bone in all four index bytes: whichever byte a reader takes first,
                    // it is this bone.
                    PutBytes(hex, 255, 0, 0, 0);
                    PutBytes(hex, uint8_t(b), uint8_t(b), uint8_t(b), uint8_t(b));
                }
                // Counter-clockwise seen from outside: the winding flips with the side.
                const uint32_t q = count;
                const uint32_t order[2][6] = {{q, q + 2, q + 1, q, q + 3, q + 2}, {q, q + 1, q + 2, q, q + 2, q + 3}};
                for (uint32_t i : order[side]) indices += (indices.empty() ? "" : " ") + std::to_string(i);
                count += 4;
            }
        }
    }
    // The offsets follow the order of the Put calls above: 12 bytes of position, 12 of normal, 8
    // of texture coordinate, then 4 and 4, which makes 40. Change the calls, the offsets and the
    // stride together.
    std::string out = "<mesh><section material=\"0\" stride=\"40\">";
    out += "<element offset=\"0\" usage=\"1\"/><element offset=\"12\" usage=\"4\"/>";
    out += "<element offset=\"24\" usage=\"32\"/><element offset=\"32\" usage=\"64\"/>";
    out += "<element offset=\"36\" usage=\"128\"/>";
    out += "<vertices count=\"" + std::to_string(count) + "\">" + hex + "</vertices>";
    out += "<indices>" + indices + "</indices></section></mesh>";
    return out;
}

// The ragdoll's skeleton (a bone per body, in the animation container) and the ragdoll itself.
struct RagdollText {
    std::string skeleton;
    std::string ragdoll;
};

// The ragdoll: a capsule per body along its box's longest side, each body jointed to the nearest ancestor that
// has one at the bone's own joint.
RagdollText RagdollXml(const Description& d, int containerObject) {
    std::string bodies;
    std::string joints;
    std::string ragdollSkeleton = "<skeleton name=\"ragdoll\">";
    std::string boneToBody;
    for (const Bone& bone : d.bones) {
        if (bone.body < 0) continue;
        // Bones without a body are stepped over, so a hand can hang from the upper arm when the
        // forearm has no mass. The walk reaches -1 for the root alone.
        int parent = bone.parent;
        while (parent >= 0 && d.bones[size_t(parent)].body < 0) parent = d.bones[size_t(parent)].parent;
        const int parentBody = parent >= 0 ? d.bones[size_t(parent)].body : -1;
        // Measured from the ancestor that has the body, not from the direct parent, so the offsets
        // of skipped bones are included. The root keeps its model position.
        V3 offset = bone.model;
        if (parent >= 0) {
            const V3& from = d.bones[size_t(parent)].model;
            offset = V3{bone.model.x - from.x, bone.model.y - from.y, bone.model.z - from.z};
        }
        ragdollSkeleton += "<bone name=\"rd_" + bone.name + "\" parent=\"" + std::to_string(parentBody) + "\" t=\"" +
                           Vec(offset) + "\"/>";
        boneToBody += (boneToBody.empty() ? "" : " ") + std::to_string(bone.body);
        const float lo[3] = {bone.boxMin.x, bone.boxMin.y, bone.boxMin.z};
        const float hi[3] = {bone.boxMax.x, bone.boxMax.y, bone.boxMax.z};
        int longest = 0;
        for (int a = 1; a < 3; ++a) {
            // The strict comparison keeps the earlier axis when sides are equal.
            if (hi[a] - lo[a] > hi[longest] - lo[longest]) longest = a;
        }
        // Half the shorter of the two other sides, so the capsule stays within the box across its
        // length; the large start value is replaced by the first side compared.
        float radius = 1e9f;
        for (int a = 0; a < 3; ++a) {
            if (a != longest) radius = std::fmin(radius, (hi[a] - lo[a]) * 0.5f);
        }
        float from[3], to[3];
        for (int a = 0; a < 3; ++a) from[a] = to[a] = (lo[a] + hi[a]) * 0.5f;
        // The ends are pulled in by the radius so that the round caps finish at the box's ends. A
        // box of 0.2 x 0.1 x 0.6 has radius 0.05 and reach 0.3 - 0.05 = 0.25. A cube would have
        // reach 0, and the minimum of 0.01 keeps the two end points apart.
        const float reach = std::fmax((hi[longest] - lo[longest]) * 0.5f - radius, 0.01f);
        from[longest] -= reach;
        to[longest] += reach;
        // Damped as a limp body is: it comes to rest on the floor instead of rocking there.
        bodies += "<body name=\"" + bone.name + "\" t=\"" + Vec(bone.model) + "\" mass=\"" + Num(bone.mass) +
                  "\" quality=\"3\" lineardamping=\"0.2\" angulardamping=\"0.8\" friction=\"0.8\"><shape "
                  "type=\"capsule\" a=\"" +
                  Vec(V3{from[0], from[1], from[2]}) + "\" b=\"" + Vec(V3{to[0], to[1], to[2]}) + "\" radius=\"" +
                  Num(radius) + "\"/></body>";
        if (parentBody >= 0) {
            // Both pivots are the same point at rest: the child's body stands at its joint, hence
            // zero, and offset is that joint seen from the parent's body.
            joints += "<constraint type=\"cone\" a=\"" + std::to_string(bone.body) + "\" b=\"" +
                      std::to_string(parentBody) + "\" ta=\"0 0 0\" tb=\"" + Vec(offset) +
                      "\" cone=\"0.7\" twistmin=\"-0.3\" twistmax=\"0.3\"/>";
        }
    }
    ragdollSkeleton += "</skeleton>";
    const std::string object = std::to_string(containerObject);
    return {ragdollSkeleton, "<ragdoll skeleton=\"" + object + "\" skeletonindex=\"1\" bonetobody=\"" + boneToBody +
                                 "\">" + bodies + joints + "</ragdoll>"};
}

// Pairs the bones that have a body with their ragdoll bones, in either direction; index 0 is the
// body's skeleton and 1 the ragdoll's. Bone 3 with body 2 gives a=3 b=2 towards the ragdoll and
// a=2 b=3 on the way back. Bones without a body get no entry.
std::string MapperXml(const Description& d, int containerObject, bool toRagdoll) {
    const std::string object = std::to_string(containerObject);
    std::string out = "<mapper a=\"" + object + "\" aindex=\"" + (toRagdoll ? "0" : "1") + "\" b=\"" + object +
                      "\" bindex=\"" + (toRagdoll ? "1" : "0") + "\">";
    for (size_t b = 0; b < d.bones.size(); ++b) {
        if (d.bones[b].body < 0) continue;
        const std::string anim = std::to_string(b);
        const std::string rag = std::to_string(d.bones[b].body);
        out += "<map a=\"" + (toRagdoll ? anim : rag) + "\" b=\"" + (toRagdoll ? rag : anim) + "\"/>";
    }
    return out + "</mapper>";
}

std::string BodyXml(const Description& d) {
    std::string out = "<kitpack><scene><material name=\"" + d.material + "\"/>" + MeshXml(d) +
                      "<skinbinding mesh=\"0\"/><node name=\"" + d.name + "\"><node name=\"" + d.name +
                      "_skin\" skinbinding=\"0\"/></node></scene>";
    // The skin's bind pose: each bone's place in the model taken back out (bones are not turned at rest).
    std::string skin = "<skin scene=\"0\" mesh=\"0\">";
    // Writes a bind for every bone, with or without a box, so that the blend indices in the mesh
    // match the bind list.
    for (const Bone& bone : d.bones)
        skin += "<bind t=\"" + Vec(V3{-bone.model.x, -bone.model.y, -bone.model.z}) + "\"/>";
    skin += "</skin>";
    bool ragdoll = false;
    for (const Bone& bone : d.bones) ragdoll = ragdoll || bone.body >= 0;
    if (!ragdoll) return out + "<animationcontainer>" + SkeletonXml(d) + skin + "</animationcontainer></kitpack>";
    // The scene is object 0 and the container object 1: the ragdoll and the mappers name its skeletons.
    const RagdollText ragdollText = RagdollXml(d, 1);
    // The body's skeleton must come before the ragdoll's: skeletonindex in RagdollXml and aindex
    // and bindex in MapperXml count on 0 and 1.
    out += "<animationcontainer>" + SkeletonXml(d) + ragdollText.skeleton + skin + "</animationcontainer>";
    out += ragdollText.ragdoll + MapperXml(d, 1, true) + MapperXml(d, 1, false);
    return out + "</kitpack>";
}

// Takes a phase from 0 to 1. With four keys, phase 0.5 gives at = 1.5, halfway between keys 1 and
// 2. At phase 1, at is 3 and first is held to 2 with w = 1, which yields the last key instead of
// reading past it. A single key returns early because size() - 2 would wrap round.
float KeyAt(const std::vector<float>& keys, float phase) {
    if (keys.size() == 1) return keys[0];
    const float at = phase * float(keys.size() - 1);
    const size_t first = std::min(size_t(at), keys.size() - 2);
    const float w = at - float(first);
    return keys[first] + (keys[first + 1] - keys[first]) * w;
}

// Writes a full pose per frame: ten numbers for every bone, namely translation, quaternion x y z w
// and scale. A bone without key lists gets its rest offset and no turn. Phase runs from exactly 0
// to exactly 1, so the first and last keys are both hit.
std::string AnimationXml(const Description& d, const Animation& animation) {
    const size_t tracks = d.bones.size();
    std::string out = "<kitpack><animationcontainer>" + SkeletonXml(d);
    out += "<animation duration=\"" + Num(animation.duration) + "\" frames=\"" + std::to_string(animation.frames) +
           "\" tracks=\"" + std::to_string(tracks) + "\">";
    for (int frame = 0; frame < animation.frames; ++frame) {
        const float phase = float(frame) / float(animation.frames - 1);
        std::string text;
        for (size_t b = 0; b < tracks; ++b) {
            V3 t = d.bones[b].offset;
            // Turns about several axes of one bone are applied in the order listed.
            float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (const Track& track : animation.tracks) {
                if (track.bone != int(b)) continue;
                const float value = KeyAt(track.keys, phase);
                if (!track.turn) {
                    // Several lifts of one bone add up, and they move it along its parent's z
                    // whatever its own turns are.
                    t.z += value;
                    continue;
                }
                // A quaternion holds half the angle: a quarter turn about z gives 0 0 0.7071
                // 0.7071.
                const float s = std::sin(value * 0.5f);
                const float r[4] = {track.axis.x * s, track.axis.y * s, track.axis.z * s, std::cos(value * 0.5f)};
                // The product r * q puts the new turn on the left, so it acts after the earlier
                // ones and about the parent's axes. It goes into n first because all four sums
                // need the old q.
                const float n[4] = {r[3] * q[0] + r[0] * q[3] + r[1] * q[2] - r[2] * q[1],
                                    r[3] * q[1] - r[0] * q[2] + r[1] * q[3] + r[2] * q[0],
                                    r[3] * q[2] + r[0] * q[1] - r[1] * q[0] + r[2] * q[3],
                                    r[3] * q[3] - r[0] * q[0] - r[1] * q[1] - r[2] * q[2]};
                std::memcpy(q, n, sizeof(q));
            }
            text += (text.empty() ? "" : " ") + Vec(t) + " " + Num(q[0]) + " " + Num(q[1]) + " " + Num(q[2]) + " " +
                    Num(q[3]) + " 1 1 1";
        }
        out += "<frame>" + text + "</frame>";
    }
    for (int frame = 0; animation.moves && frame < animation.frames; ++frame) {
        // Distance covered so far at constant speed: a motion of 1 0 0 over 2 seconds in 5 frames
        // gives x = 0, 0.5, 1, 1.5 and 2.
        const float t = animation.duration * float(frame) / float(animation.frames - 1);
        const V3& v = animation.motion;
        out += "<motion>" + Vec(V3{v.x * t, v.y * t, v.z * t}) + " 0 0 0 1 1 1 1</motion>";
    }
    std::string bones;
    // Tracks are written in bone order, so the binding is the plain list 0, 1, 2 and so on; its
    // skeleton name must match the one in SkeletonXml.
    for (size_t b = 0; b < tracks; ++b) bones += (bones.empty() ? "" : " ") + std::to_string(b);
    out += "</animation><binding animation=\"0\" skeleton=\"body\" bones=\"" + bones + "\"/>";
    return out + "</animationcontainer></kitpack>";
}

// Converts the XML, writes it to bytes and reads those back; the file joins the list only if all
// three work. A failure is reported under the file's name.
bool Pack(Description& d, const std::string& name, const std::string& xml, std::vector<bodygen::GeneratedFile>& files) {
    std::string error;
    physkit::Packfile* packfile = KitPackFromXml(xml, &error);
    if (!packfile) return d.Fail(name + ": " + error);
    bodygen::GeneratedFile file;
    file.path = name;
    const bool written = physkit::WritePackfileBytes(*packfile, file.bytes, &error);
    // Released before the result is judged, so a failed write does not leak it.
    packfile->RemoveReference();
    // What the engine would refuse is refused here.
    physkit::Packfile* check =
        written ? physkit::ReadPackfileBytes(file.bytes.data(), file.bytes.size(), &error) : nullptr;
    if (!check) return d.Fail(name + ": " + error);
    check->RemoveReference();
    files.push_back(std::move(file));
    return true;
}

}  // namespace BodyGenLocal

// Leaves *files alone on failure; files must not be null, while error may be.
bool bodygen::BuildBodyFiles(const std::string& xml, std::vector<GeneratedFile>* files, std::string* error) {
    using namespace BodyGenLocal;
    Description d;
    std::vector<GeneratedFile> made;
    // The order of the && matters: BodyXml runs only on a description Read has accepted, and the
    // first failure skips all later packing.
    bool ok = Read(d, xml) && Pack(d, d.name + ".hkx", BodyXml(d), made);
    for (size_t i = 0; ok && i < d.animations.size(); ++i) {
        ok = Pack(d, d.animations[i].name + ".hkx", AnimationXml(d, d.animations[i]), made);
    }
    if (!ok) {
        if (error) *error = d.error;
        return false;
    }
    GeneratedFile material;
    material.path = "materials/" + d.material + ".mat";
    std::string text = "# " + d.material + ": made by bodygen.\n[Shader]\nName = \"opaque\"\n";
    // Without a texture the line is left out rather than written with an empty name.
    if (!d.texture.empty()) text += "DiffuseMap = \"" + d.texture + "\"\n";
    text += "\n[Options]\nShadowCasterLocal = 1\n";
    material.bytes.assign(text.begin(), text.end());
    made.push_back(std::move(material));
    *files = std::move(made);
    return true;
}
