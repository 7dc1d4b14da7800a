// The packfile's XML form: the authoring side of tools/kitpack, read and written through the core's XML.
#pragma once

// One element per object under <kitpack>, in file order: <scene>, <animationcontainer>, <physicsdata>,
// <ragdoll>, <mapper>, <blob kind="6|7">. Numbers are written with nine significant digits, so XML ->
// packfile -> XML is stable. References name objects by their index in the file and items by their index
// in their list (a skin's mesh="scene mesh", a ragdoll's skeleton="object index"). Transforms are the
// attributes t="x y z", r="x y z w", s="x y z" (defaults 0, identity, 1); matrices are 16 numbers,
// column-major. samples/*.xml show every element.

#include <string>

namespace physkit {
class Packfile;
}

// A packfile with one reference, or null with the reason.
physkit::Packfile* KitPackFromXml(const std::string& text, std::string* error);
// The XML of the packfile (one line); false with the reason when an object cannot be expressed.
bool KitPackToXml(const physkit::Packfile& packfile, std::string& out, std::string* error);
