#pragma once
// Shared inside the walk-area code.

#include "game/walk/walk_bsp.h"

#include <vector>

// Puts back a last-hit record saved with ge_Bsp_GetLastHit, at full precision.
void ge_Bsp_PutLastHit(const ge_Line2d &hit);

// Calls visit(node) once for every node of the tree, without recursion.
template <class F> void ge_BspNode_ForEach(ge_BspNode *root, F visit) {
    std::vector<ge_BspNode *> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        ge_BspNode *n = stack.back();
        stack.pop_back();
        visit(n);
        if (n->front)
            stack.push_back(n->front.get());
        if (n->back)
            stack.push_back(n->back.get());
    }
}
