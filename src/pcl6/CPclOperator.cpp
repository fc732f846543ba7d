#include "pcl6/CPclOperator.h"

namespace pcl6 {

bool CPclOperator::AssignAttributes(const CAttributeList& attributes,
                                    std::initializer_list<CAttributePtr*> slots) {
    for (CAttributePtr* slot : slots) {
        const std::uint32_t id = (*slot)->GetId();
        for (const CAttributePtr& attribute : attributes) {
            if (attribute->GetId() == id) {
                (*slot)->Value() = attribute->Value();
                break;
            }
        }
    }
    const bool correct = IsCorrect();
    // Nothing looks at the values once they have been judged, and the slots
    // are shared by all operators of the class: they are released here.
    for (CAttributePtr* slot : slots) {
        (*slot)->Value().reset();
    }
    return correct;
}

} // namespace pcl6
