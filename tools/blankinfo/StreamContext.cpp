/*
 * Collects, from callbacks made tag by tag, the context needed to describe a PCL XL stream in
 * words. Tag records where a tag starts, and the handlers for values, attributes, operators,
 * embedded data and lines then take their offsets from it, so it has to run before them. A value
 * waits until Attribute binds it, the bound attributes pile up until an accepted operator judges
 * and clears them, and page, duplex, copies and vendor data facts outlive that clearing. The free
 * functions turn numbers into words and pick settings out of PJL lines.
 */
#include "StreamContext.h"

#include "pcl6/CAttribute.h"
#include "pcl6/CDataType.h"
#include "pcl6/COperatorCatalogue.h"

#include "pcl6/CPjlOperator.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace blankinfo {

namespace {

using pcl6::BEGIN_PAGE;
using pcl6::END_PAGE;
using pcl6::VENDOR_UNIQUE;

const char* const UNIVERSAL_EXIT = "\x1b%-12345X";

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast matters because toupper is undefined for a negative char, which a byte above
        // 0x7F may be.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The PJL command of a text line: a PJL command line as it is, or what
// follows the universal exit command on the first line.
std::string PjlCommand(int tag, const std::string& text) {
    if (tag == pcl6::LINE_PJL_COMMAND) {
        return text;
    }
    // For example, the exit command followed by "@PJL SET DUPLEX=ON" yields just the "@PJL" part.
    // A line of another kind yields empty text, in which PjlSetting finds no setting.
    if (tag == pcl6::LINE_UNIVERSAL_EXIT &&
        text.compare(0, std::strlen(UNIVERSAL_EXIT), UNIVERSAL_EXIT) == 0) {
        return text.substr(std::strlen(UNIVERSAL_EXIT));
    }
    return std::string();
}

// The value of "@PJL SET name = value" in any case, or the empty text.
std::string PjlSetting(const std::string& command, const char* name) {
    // The added newline ends the last word, since text after the last separator does not count as
    // one. "@PJL SET COPIES=3" gives five words, the fifth being "3". The name passed in must be
    // upper case, while the value comes back in its original case.
    const std::vector<std::string> words = pcl6::SplitPjlWords(command + "\n");
    if (words.size() >= 5 && Upper(words[0]) == "@PJL" && Upper(words[1]) == "SET" &&
        Upper(words[2]) == name && words[3] == "=") {
        return words[4];
    }
    return std::string();
}

} // namespace

std::string Hex(std::uint64_t number, int digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(number));
    return text;
}

std::string AttributeWords(std::uint32_t id) {
    // The range test comes before the narrowing cast; without it 0x11D would be cut to 0x1D and
    // could pass for a known identifier.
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

// The result points into the vector, so it must not be used after the list grows or is cleared.
// With duplicates the first entry decides, even if it has no value.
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

// Uses up the waiting value: it is dropped even when valued is false, so it can't attach to a
// later identifier.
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

void CStreamContext::Operator(std::uint8_t byte, bool accepted) {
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
            // beginPages is already raised, so page numbers count from 1: if only the second and
            // third BeginPage carry the mode, firstDuplexPage is 2 and duplexPages is 2.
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
        // Set anew by each accepted VendorUnique, so one without a usable length also ends the
        // previous announcement.
        vendorRaw = attribute != nullptr && attribute->hasValue && attribute->value.number &&
                    attribute->value.value >= 1;
        if (vendorRaw) {
            // The operator is a single byte, so with its tag at offset 100 the announced data
            // starts at 101.
            vendorRawStart = tagOffset + 1;
            vendorDataLength = static_cast<std::uint32_t>(attribute->value.value);
        }
        break;
    default:
        break;
    }
    // Must follow the switch, because attribute points into this list.
    attributes.clear();
    lastTag = "the operator " + OperatorWords(byte);
    lastTagOffset = tagOffset;
}

void CStreamContext::EmbedData(std::uint8_t, std::uint32_t length) {
    // Embedded data frames what a VendorUnique announced.
    vendorRaw = false;
    // vendorDataLength and vendorRawStart keep their old numbers, so they mean something only
    // while vendorRaw is true.
    lastTag = "embedded data of " + std::to_string(length) + " bytes";
    lastTagOffset = tagOffset;
}

void CStreamContext::Line(int tag, const std::string& text) {
    // Only the settings that the warnings name are kept of a line.
    const std::string command = PjlCommand(tag, text);
    if (tag == pcl6::LINE_UNIVERSAL_EXIT && !duplexOnFirstLine &&
        Upper(PjlSetting(command, "DUPLEX")) == "ON") {
        duplexOnFirstLine = true;
    }
    for (const char* name : {"COPIES", "QTY"}) {
        CCopiesLine line;
        line.value = PjlSetting(command, name);
        // strtol gives 0 for text that doesn't start with a number, so such a value is passed over
        // just like "0" or "1", while "3" is kept.
        line.copies = line.value.empty() ? 0 : std::strtol(line.value.c_str(), nullptr, 10);
        if (line.copies > 1) {
            line.offset = tagOffset;
            line.name = name;
            copiesLines.push_back(line);
        }
    }
    lastTag = tag == pcl6::LINE_UNIVERSAL_EXIT  ? "the universal exit line"
              : tag == pcl6::LINE_STREAM_HEADER ? "the stream header line"
                                                : "a PJL command line";
    lastTagOffset = tagOffset;
}

// Leaves the attributes, the waiting value and the last tag as they were, so the fault can be
// described with what came before it.
void CStreamContext::Fault(const pcl6::CFaultReport& report) {
    faulted = true;
    fault = report;
}

} // namespace blankinfo
