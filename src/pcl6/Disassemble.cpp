#include "pcl6/Disassemble.h"

#include "pcl6/CAttribute.h"
#include "pcl6/CByteCursor.h"
#include "pcl6/CDataType.h"
#include "pcl6/CEmbedData.h"
#include "pcl6/CPclOperator.h"
#include "pcl6/CPjlOperator.h"
#include "pcl6/CTagPool.h"

#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <fstream>
#include <new>

namespace pcl6 {

int gLastError = 0;
std::vector<COperatorPtr> gTags;

namespace {

const char* const MESSAGES[] = {"",
                                "The file is not opened.",
                                "Unknown format of a file.",
                                "Unknown PCL6 tag.",
                                "The unexpected end of a file.",
                                "File not disassembled.",
                                "It is not probably correct to count up pages.",
                                "Not the correct identifier of attribute",
                                "Not a correct block of the data.",
                                "The set of attributes is not correct.",
                                "The string operator is not correct.",
                                "The embed data is not correct.",
                                "Can not read of data array.",
                                "Can not allocated of data array.",
                                "Can not allocated of object."};

// The tag list is reserved for one entry per five bytes, but never for more
// than this many entries up front: a huge file must not claim memory before a
// byte of it has been read.
const std::uint64_t MAX_RESERVED_TAGS = 64 * 1024;

const int BEGIN_PAGE = 0x43;
const int END_PAGE = 0x44;

// Each step looks at the current byte; when it starts no tag of the step's
// kind the step consumes nothing, records nothing and returns false.

bool ReadDataType(CByteCursor& cursor, CDataTypePtr& pending) {
    const CDataTypePtr value = CreateDataType(cursor.Peek());
    if (!value) {
        return false;
    }
    cursor.Advance();
    pending = value;
    if (!value->Read(cursor)) {
        gLastError = 8;
        return false;
    }
    return true;
}

bool ReadAttribute(CByteCursor& cursor, CAttributePtr& attribute) {
    attribute = CreateAttributeTag(cursor.Peek());
    if (!attribute) {
        return false;
    }
    cursor.Advance();
    if (!attribute->Read(cursor)) {
        gLastError = 7;
        return false;
    }
    return true;
}

bool ReadPclOperator(CByteCursor& cursor, const CAttributeList& attributes,
                     CPclOperatorPtr& pclOperator) {
    pclOperator = CreateOperator(cursor.Peek());
    if (!pclOperator) {
        return false;
    }
    cursor.Advance();
    if (!pclOperator->CheckAttributes(attributes)) {
        gLastError = 9;
        return false;
    }
    return true;
}

bool ReadEmbedData(CByteCursor& cursor, CEmbedTypePtr& embedData) {
    embedData = CreateEmbedData(cursor.Peek());
    if (!embedData) {
        return false;
    }
    cursor.Advance();
    if (!embedData->Read(cursor)) {
        gLastError = 11;
        return false;
    }
    cursor.Advance(); // the last payload byte
    return true;
}

bool ReadPjlOperator(CByteCursor& cursor, CPjlOperatorPtr& line) {
    line = CreatePjlOperator(cursor.Peek());
    if (!line) {
        return false;
    }
    if (!line->Read(cursor)) {
        gLastError = 10;
        return false;
    }
    return true;
}

bool Fail(ProgressFunction progress, void* userData) {
    if (progress != nullptr) {
        progress(0, -1, userData);
    }
    return false;
}

// Reads the tags after the first line until the end of the stream.
bool ReadTags(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData) {
    CDataTypePtr pending;
    CAttributeList attributes;
    CAttributePtr attribute;
    CPclOperatorPtr pclOperator;
    CEmbedTypePtr embedData;
    CPjlOperatorPtr line;
    while (!cursor.AtEnd()) {
        if (progress != nullptr) {
            progress(total, static_cast<std::int32_t>(cursor.Offset()), userData);
        }
        if (!pending && ReadDataType(cursor, pending)) {
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadAttribute(cursor, attribute)) {
            attribute->Value().swap(pending);
            attributes.push_back(attribute);
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadPclOperator(cursor, attributes, pclOperator)) {
            attributes.clear();
            gTags.push_back(pclOperator);
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadEmbedData(cursor, embedData)) {
            gTags.push_back(embedData);
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadPjlOperator(cursor, line)) {
            gTags.push_back(line);
            continue;
        }
        if (gLastError == 0) {
            gLastError = 3;
        }
        return false;
    }
    return true;
}

} // namespace

bool BeginDisassemble() {
    return true;
}

bool DisassembleStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress,
                       void* userData) {
    gLastError = 0;
    gTags.clear();
    try {
        const std::size_t reserved = static_cast<std::size_t>(
            std::min<std::uint64_t>(cursor.Remaining() / 5, MAX_RESERVED_TAGS));
        if (gTags.capacity() < reserved) {
            gTags.reserve(reserved);
        }

        CPjlOperatorPtr first;
        if (cursor.AtEnd() || !ReadPjlOperator(cursor, first) ||
            first->GetTag() != LINE_UNIVERSAL_EXIT) {
            gLastError = 2;
            return false;
        }
        gTags.push_back(first);

        if (!ReadTags(cursor, total, progress, userData)) {
            return Fail(progress, userData);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for this file only: the analyser stays usable.
        gLastError = 13;
        return Fail(progress, userData);
    }
    // A file that could not be read through ended before its end.
    if (gTags.back()->GetTag() != LINE_UNIVERSAL_EXIT || cursor.ReadFailed()) {
        gLastError = 4;
        return Fail(progress, userData);
    }
    if (progress != nullptr) {
        progress(total, static_cast<std::int32_t>(total), userData);
    }
    return true;
}

bool Disassemble(const char* fileName, ProgressFunction progress, void* userData) {
    gLastError = 0;
    try {
        std::filebuf file;
        if (fileName == nullptr ||
            file.open(fileName, std::ios::in | std::ios::binary) == nullptr) {
            gLastError = 1;
            return false;
        }
        const std::streamoff end = file.pubseekoff(0, std::ios::end, std::ios::in);
        if (end < 0 || file.pubseekoff(0, std::ios::beg, std::ios::in) != 0) {
            gLastError = 1;
            return false;
        }
        CByteCursor cursor(file, static_cast<std::uint64_t>(end));
        return DisassembleStream(cursor, static_cast<std::uint32_t>(end), progress, userData);
    } catch (const std::bad_alloc&) {
        // No memory for the file stream or the cursor's buffer.
        gTags.clear();
        gLastError = 13;
        return false;
    }
}

bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result) {
    if (gTags.empty()) {
        gLastError = 5;
        return false;
    }
    std::uint32_t beginPages = 0;
    std::uint32_t endPages = 0;
    for (const COperatorPtr& tag : gTags) {
        if (tag->GetTag() == BEGIN_PAGE) {
            ++beginPages;
        } else if (tag->GetTag() == END_PAGE) {
            ++endPages;
        }
    }
    if (beginPages != endPages) {
        gLastError = 6;
        return false;
    }
    std::uint32_t sheets = beginPages;
    for (const COperatorPtr& tag : gTags) {
        if (tag->GetTag() != LINE_PJL_COMMAND) {
            continue;
        }
        const CPjlOperatorPtr line = boost::dynamic_pointer_cast<CPjlOperator>(tag);
        if (line && line->GetCommand() == "SET" && line->GetVariable() == "DUPLEX" &&
            line->GetValue() == "ON") {
            sheets = sheets / 2 + sheets % 2;
            break;
        }
    }
    result = std::make_pair(beginPages, sheets);
    return true;
}

void EndDisassemble() {
    std::vector<COperatorPtr>().swap(gTags);
    // With every tag released, the storage of the small objects goes back too.
    pool::Trim();
}

const char* GetErrorMessage(const int& code) {
    if (code < 0 || code >= static_cast<int>(sizeof(MESSAGES) / sizeof(MESSAGES[0]))) {
        return "";
    }
    return MESSAGES[code];
}

} // namespace pcl6
