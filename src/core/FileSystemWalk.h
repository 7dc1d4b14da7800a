// WalkInOrder: a read-only walk over the elements of a file-system map, in key order.
#pragma once

// The walk must not change the map; callers that change it collect first. Iterative, so deep trees cost
// no stack.
template <typename Tree, typename Visit>
void WalkInOrder(const Tree& tree, Visit visit) {
    for (auto* node = Tree::Leftmost(tree.root); node; node = Tree::NextInOrder(node)) {
        visit(node->element);
    }
}
