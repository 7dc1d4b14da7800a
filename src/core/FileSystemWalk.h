// WalkInOrder: a read-only walk over the elements of a file-system map, in key order.
#pragma once

// The walk must not change the map; callers that change it collect first. Iterative, so deep trees cost
// no stack.
template <typename Tree, typename Visit>
void WalkInOrder(const Tree& tree, Visit visit) {
    auto* node = tree.root;
    while (node && node->left) {
        node = node->left;
    }
    while (node) {
        visit(node->element);
        if (node->right) {
            node = node->right;
            while (node->left) {
                node = node->left;
            }
        } else {
            while (node->parent && node == node->parent->right) {
                node = node->parent;
            }
            node = node->parent;
        }
    }
}
