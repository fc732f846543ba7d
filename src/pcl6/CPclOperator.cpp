/*
 * Fills each slot from the first attribute with its identifier, then returns IsCorrect's verdict;
 * a slot without a match keeps its value.
 */
#include "pcl6/CPclOperator.h"

namespace pcl6 {

bool CPclOperator::AssignAttributes(const CAttributeList& attributes,
                                    std::initializer_list<CAttributePtr*> slots) {
    for (CAttributePtr* slot : slots) {
        const std::uint32_t id = (*slot)->GetId();
        for (const CAttributePtr& attribute : attributes) {
            if (attribute->GetId() == id) {
                (*slot)->Value() = attribute->Value();
                // The first of duplicate attributes wins.
                break;
            }
        }
    }
    return IsCorrect();
}

} // namespace pcl6
