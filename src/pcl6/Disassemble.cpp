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
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcl6 {

int gLastError = 0;
std::int64_t gLastErrorOffset = -1;
int gLastErrorByte = -1;
int gLastReadError = 0;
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
    // No value is pending here, so the new one takes its place at once.
    pending = CreateDataType(cursor.Peek());
    if (!pending) {
        return false;
    }
    cursor.Advance();
    if (!pending->Read(cursor)) {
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

// The start of the tag being read, kept so that a failure can tell its place.
struct CTagStart {
    std::uint64_t offset = 0;
    int byte = -1;

    void At(const CByteCursor& cursor) {
        offset = cursor.Offset();
        byte = cursor.AtEnd() ? -1 : cursor.Peek();
    }
};

// Reads the tags after the first line until the end of the stream.
bool ReadTags(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData,
              CTagStart& tagStart) {
    CDataTypePtr pending;
    CAttributeList attributes;
    CAttributePtr attribute;
    CPclOperatorPtr pclOperator;
    CEmbedTypePtr embedData;
    CPjlOperatorPtr line;
    while (!cursor.AtEnd()) {
        tagStart.At(cursor);
        if (progress != nullptr) {
            progress(total, static_cast<std::int32_t>(tagStart.offset), userData);
        }
        if (!pending && ReadDataType(cursor, pending)) {
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadAttribute(cursor, attribute)) {
            attribute->Value().swap(pending);
            attributes.push_back(std::move(attribute));
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadPclOperator(cursor, attributes, pclOperator)) {
            attributes.clear();
            gTags.push_back(std::move(pclOperator));
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadEmbedData(cursor, embedData)) {
            gTags.push_back(std::move(embedData));
            continue;
        }
        if (gLastError != 0) {
            return false;
        }
        if (ReadPjlOperator(cursor, line)) {
            gTags.push_back(std::move(line));
            continue;
        }
        if (gLastError == 0) {
            gLastError = 3;
        }
        return false;
    }
    return true;
}

void ClearFailure() {
    gLastError = 0;
    gLastErrorOffset = -1;
    gLastErrorByte = -1;
    gLastReadError = 0;
}

// Reads the whole stream; true when it is a complete blank. On a failure the
// code is recorded and tagStart holds the place of the failing tag.
bool ReadStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData,
                CTagStart& tagStart, bool& firstLineRead) {
    try {
        const std::size_t reserved = static_cast<std::size_t>(
            std::min<std::uint64_t>(cursor.Remaining() / 5, MAX_RESERVED_TAGS));
        if (gTags.capacity() < reserved) {
            gTags.reserve(reserved);
        }

        tagStart.At(cursor);
        CPjlOperatorPtr first;
        if (cursor.AtEnd() || !ReadPjlOperator(cursor, first) ||
            first->GetTag() != LINE_UNIVERSAL_EXIT) {
            gLastError = 2;
            return false;
        }
        gTags.push_back(std::move(first));
        // A first line cut short by a read error was not read.
        firstLineRead = !cursor.ReadFailed();

        if (!ReadTags(cursor, total, progress, userData, tagStart)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for this file only: the analyser stays usable.
        gLastError = 13;
        return false;
    }
    if (gTags.back()->GetTag() != LINE_UNIVERSAL_EXIT) {
        tagStart.At(cursor);
        gLastError = 4;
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
    ClearFailure();
    gTags.clear();
    CTagStart tagStart;
    bool firstLineRead = false;
    bool complete = ReadStream(cursor, total, progress, userData, tagStart, firstLineRead);
    if (cursor.ReadFailed()) {
        // Bytes that could not be read end the file early wherever they fall,
        // and say nothing about what it holds.
        complete = false;
        gLastError = firstLineRead ? 4 : 2;
        gLastReadError = cursor.ReadError();
        tagStart.At(cursor);
    }
    if (!complete) {
        gLastErrorOffset = static_cast<std::int64_t>(tagStart.offset);
        gLastErrorByte = tagStart.byte;
        // The first line is read before any progress call: a file that fails
        // there has none.
        return firstLineRead ? Fail(progress, userData) : false;
    }
    if (progress != nullptr) {
        progress(total, static_cast<std::int32_t>(total), userData);
    }
    return true;
}

bool DisassembleDescriptor(int descriptor, ProgressFunction progress, void* userData) {
    ClearFailure();
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::lseek(descriptor, 0, SEEK_SET) != 0) {
        gLastError = 1;
        return false;
    }
    try {
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        CByteCursor cursor(descriptor, size);
        return DisassembleStream(cursor, static_cast<std::uint32_t>(size), progress, userData);
    } catch (const std::bad_alloc&) {
        // No memory for the cursor's buffer.
        gTags.clear();
        gLastError = 13;
        return false;
    }
}

bool Disassemble(const char* fileName, ProgressFunction progress, void* userData) {
    ClearFailure();
    // Opened without blocking, so that a FIFO or a device in a blank's place
    // cannot hold the caller; only a regular file is read.
    const int descriptor =
        fileName == nullptr ? -1 : ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        gLastError = 1;
        return false;
    }
    struct stat status;
    bool analysed = false;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags != -1) {
            ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        }
        analysed = DisassembleDescriptor(descriptor, progress, userData);
    } else {
        gLastError = 1;
    }
    ::close(descriptor);
    return analysed;
}

bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result) {
    gLastErrorOffset = -1;
    gLastErrorByte = -1;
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
