// Parts of an answer written out again as markup, as libxml2 writes a node:
// what a fault's detail and an unexpected element are reported with.
#pragma once

#include "AnswerTree.h"

#include <string>

namespace soap {

// The node and everything below it written out as libxml2 writes a node.
std::string markupOf(const AnswerTree& tree, const AnswerNode* node);

} // namespace soap
