// PCL XL operators: the byte after an operator's attribute list. Each operator
// object carries the attribute slots it expects, takes their values from the
// attributes read before it and judges whether the set is complete.
#ifndef QUORPEL_PCL6_CPCLOPERATOR_H
#define QUORPEL_PCL6_CPCLOPERATOR_H

#include "pcl6/CAttribute.h"
#include "pcl6/CBaseTag.h"

#include <cstddef>
#include <cstdint>

namespace pcl6 {

class CPclOperator : public COperator {
public:
    explicit CPclOperator(const int& tag) : COperator(tag) {}
    // Binds the slots from the attributes read before the operator and tells
    // whether the operator is complete.
    virtual bool CheckAttributes(const CAttributeList& attributes) = 0;

protected:
    // Each slot, in the given order, takes the value of the first attribute in
    // the list with its identifier; then the operator's IsCorrect decides.
    // The slots are the calling object's own members, listed where it calls.
    template <typename... Slots>
    bool AssignAttributes(const CAttributeList& attributes, Slots&... slots) {
        static_assert(sizeof...(Slots) > 0, "an operator with attributes has slots");
        (BindFirst(attributes, slots), ...);
        return IsCorrect();
    }

private:
    // Gives slot the value of the first attribute in the list with its
    // identifier; the slot keeps its empty value when there is none.
    static void BindFirst(const CAttributeList& attributes, CAttributePtr& slot) {
        const std::uint32_t id = IdOf(*slot);
        for (const CAttributePtr& attribute : attributes) {
            if (IdOf(*attribute) == id) {
                slot->Value() = attribute->Value();
                return;
            }
        }
    }
};

// Base of the operators that take no attributes: complete only without any.
class CNullAttributeList : public CPclOperator {
public:
    explicit CNullAttributeList(const int& tag) : CPclOperator(tag) {}
    bool IsCorrect() const override { return true; }
    bool CheckAttributes(const CAttributeList& attributes) override { return attributes.empty(); }
};

// An attribute-less operator differs from the others only by its byte.
template <int TAG>
class CNullOperator : public CNullAttributeList {
public:
    CNullOperator() : CNullAttributeList(TAG) {}
};

// Makes the operator object of an operator byte; empty for any other byte.
// Records code 14 and gives an empty pointer when out of memory.
CPclOperatorPtr CreateOperator(const std::uint8_t& tag);

} // namespace pcl6

#endif
