#include "StreamContext.h"

#include "pcl6/CAttribute.h"
#include "pcl6/CDataType.h"
#include "pcl6/COperatorCatalogue.h"

#include <cstdio>

namespace blankinfo {

namespace {

const int BEGIN_PAGE = 0x43;
const int END_PAGE = 0x44;
const int VENDOR_UNIQUE = 0x46;

} // namespace

std::string Hex(std::uint64_t number, int digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(number));
    return text;
}

std::string AttributeWords(std::uint32_t id) {
    if (id > 0xFF || !pcl6::attr::IsKnown(static_cast<std::uint8_t>(id))) {
        return Hex(id) + " (an attribute id outside the known set)";
    }
    const char* name = pcl6::AttributeName(id);
    return name == nullptr ? "attribute " + Hex(id) : std::string(name);
}

std::string OperatorWords(int byte) {
    const char* name = pcl6::OperatorName(byte);
    return name == nullptr ? Hex(static_cast<std::uint64_t>(byte))
                           : std::string(name) + " (" + Hex(static_cast<std::uint64_t>(byte)) + ")";
}

const CStreamAttribute* FindAttribute(const std::vector<CStreamAttribute>& attributes,
                                      std::uint32_t id) {
    for (const CStreamAttribute& attribute : attributes) {
        if (attribute.id == id) {
            return &attribute;
        }
    }
    return nullptr;
}

void CStreamContext::Tag(std::uint64_t offset, pcl6::TTagKind kind, std::uint8_t byte) {
    tagStarted = true;
    tagOffset = offset;
    tagKind = kind;
    tagByte = byte;
}

void CStreamContext::Value(const pcl6::CValueReport& value) {
    pending = true;
    pendingValue = CStreamValue();
    pendingValue.type = value.type;
    pendingValue.offset = tagOffset;
    pendingValue.number = value.single;
    pendingValue.value = value.number;
    pendingValue.count = value.count;
    lastTag = std::string("a ") + pcl6::DataTypeName(value.type) + " value";
    lastTagOffset = tagOffset;
}

void CStreamContext::Attribute(std::uint32_t id, bool valued) {
    CStreamAttribute attribute;
    attribute.id = id;
    attribute.offset = tagOffset;
    attribute.hasValue = valued;
    if (valued) {
        attribute.value = pendingValue;
    }
    pending = false;
    pendingValue = CStreamValue();
    attributes.push_back(attribute);
    lastTag = "the attribute id " + AttributeWords(id);
    lastTagOffset = tagOffset;
}

void CStreamContext::Operator(std::uint8_t byte, const pcl6::CAttributeList&, bool accepted) {
    if (!accepted) {
        // The reading stops here; the attributes stay for the words.
        return;
    }
    const CStreamAttribute* attribute = nullptr;
    switch (byte) {
    case BEGIN_PAGE:
        ++beginPages;
        attribute = FindAttribute(attributes, pcl6::attr::DUPLEX_PAGE_MODE);
        if (attribute != nullptr && attribute->hasValue) {
            if (duplexPages++ == 0) {
                firstDuplexPage = beginPages;
            }
        }
        break;
    case END_PAGE:
        ++endPages;
        attribute = FindAttribute(attributes, pcl6::attr::PAGE_COPIES);
        if (attribute != nullptr && attribute->hasValue && attribute->value.number &&
            attribute->value.value >= 2) {
            pageCopies.emplace_back(endPages, attribute->value.value);
        }
        break;
    case VENDOR_UNIQUE:
        attribute = FindAttribute(attributes, pcl6::attr::VU_DATA_LENGTH);
        vendorRaw = attribute != nullptr && attribute->hasValue && attribute->value.number &&
                    attribute->value.value >= 1;
        if (vendorRaw) {
            vendorRawStart = tagOffset + 1;
            vendorDataLength = static_cast<std::uint32_t>(attribute->value.value);
        }
        break;
    default:
        break;
    }
    attributes.clear();
    lastTag = "the operator " + OperatorWords(byte);
    lastTagOffset = tagOffset;
}

void CStreamContext::EmbedData(std::uint8_t, std::uint32_t length) {
    // Embedded data frames what a VendorUnique announced.
    vendorRaw = false;
    lastTag = "embedded data of " + std::to_string(length) + " bytes";
    lastTagOffset = tagOffset;
}

void CStreamContext::Line(int tag, const std::string& text) {
    CStreamLine line;
    line.tag = tag;
    line.offset = tagOffset;
    line.text = text;
    lines.push_back(line);
    lastTag = tag == 27   ? "the universal exit line"
              : tag == 41 ? "the stream header line"
                          : "a PJL command line";
    lastTagOffset = tagOffset;
}

} // namespace blankinfo
