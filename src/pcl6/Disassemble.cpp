#include "pcl6/Disassemble.h"

#include "pcl6/CAttribute.h"
#include "pcl6/CByteCursor.h"
#include "pcl6/CDataType.h"
#include "pcl6/CEmbedData.h"
#include "pcl6/COperatorCatalogue.h"
#include "pcl6/CPjlOperator.h"
#include "pcl6/CReadObserver.h"

#include <algorithm>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcl6 {

int gLastError = ERROR_NONE;
std::int64_t gLastErrorOffset = -1;
int gLastErrorByte = -1;
int gLastReadError = 0;

namespace {

// What CountPages needs of the last file, gathered as its tags go by: nothing
// else of a tag outlives the tag.
struct CPageFacts {
    bool read = false; // its first line was read: there is something to count
    std::uint32_t beginPages = 0;
    std::uint32_t endPages = 0;
    bool duplex = false; // a PJL command line sets duplex on
};

CPageFacts gFacts;

// What a byte can start (CReadObserver.h): the reader hands it to the one
// step of that kind. A byte of the operators' range without a row of the
// catalogue is no operator, and no other step takes it.
constexpr TTagKind KindOf(int byte) {
    return IsDataType(byte)                                  ? TAG_DATA
           : byte == 0xF8 || byte == 0xF9                    ? TAG_ATTRIBUTE
           : byte >= FIRST_OPERATOR && byte <= LAST_OPERATOR ? TAG_OPERATOR
           : byte == 0xFA || byte == 0xFB                    ? TAG_EMBED
           : byte == LINE_UNIVERSAL_EXIT || byte == LINE_STREAM_HEADER || byte == LINE_PJL_COMMAND
               ? TAG_LINE
               : TAG_NONE;
}

// By byte: its kind, its operator's row, and the size of a value of fixed
// size (a single value, a pair, a box).
struct CByteTable {
    TTagKind kind[256];
    const COperatorRow* row[256];
    std::uint8_t valueBytes[256];
    constexpr CByteTable() : kind(), row(), valueBytes() {
        for (int byte = 0; byte < 256; ++byte) {
            kind[byte] = KindOf(byte);
            row[byte] = FindOperatorRow(byte);
            valueBytes[byte] = static_cast<std::uint8_t>(ValueBytes(byte));
        }
    }
};
constexpr CByteTable BYTES;

// The attributes read since the last operator, as an operator's rule looks at
// them: whether there are any, and for each identifier a slot can have (one
// byte) whether its first occurrence came with a value. Later occurrences of
// an identifier change no verdict, so nothing more is kept, however long the
// list. An identifier is marked with the list's generation, so that clearing
// the list is one step.
class CPendingAttributes {
public:
    CPendingAttributes() : pvMarks() {}

    void Add(std::uint32_t id, bool valued) {
        pvAny = true;
        if (id < IDS && pvMarks[id] >> 1 != pvGeneration) {
            pvMarks[id] = pvGeneration << 1 | (valued ? 1u : 0u);
        }
    }

    bool Accepts(const COperatorRow& row) const {
        // An optional slot is satisfied; a required one when its identifier
        // came with a value.
        const std::uint32_t valued = pvGeneration << 1 | 1u;
        std::uint16_t satisfied = row.optional;
        for (std::size_t k = 0; k < row.requiredCount; ++k) {
            const std::uint8_t i = row.required[k];
            if (pvMarks[row.slots[i].id] == valued) {
                satisfied = static_cast<std::uint16_t>(satisfied | 1u << i);
            }
        }
        return RuleHolds(row, !pvAny, satisfied);
    }

    void Clear() {
        if (!pvAny) {
            return;
        }
        pvAny = false;
        if (++pvGeneration == LAST_GENERATION) {
            std::fill(pvMarks, pvMarks + IDS, 0u);
            pvGeneration = 1;
        }
    }

private:
    static const std::uint32_t IDS = 256;
    static const std::uint32_t LAST_GENERATION = 1u << 31;

    std::uint32_t pvMarks[IDS];
    std::uint32_t pvGeneration = 1;
    bool pvAny = false;
};

// The reader's calls to an observer go through one of these: CUnwatched
// when there is none, whose calls are empty and compiled away, so that a run
// without an observer reads exactly as if there were no such calls.
struct CUnwatched {
    static const bool NUMBERS = false; // whether single values are decoded
    static const bool FAST = true;     // whether ReadCommonTags may read ahead

    std::string* LineText() { return nullptr; }
    CFaultReport* Faults() { return nullptr; }
    void Tag(std::uint64_t, TTagKind, std::uint8_t) {}
    void Value(std::uint8_t, std::uint32_t, std::uint32_t) {}
    void Attribute(std::uint32_t, bool) {}
    void Operator(std::uint8_t, bool) {}
    void EmbedData(std::uint8_t, std::uint32_t) {}
    void Line(int) {}
    void Fault() {}
};

// Tells an observer what the reader reads.
struct CWatched {
    static const bool NUMBERS = true;
    static const bool FAST = false;

    explicit CWatched(CReadObserver& told) : observer(told) {}

    // Where the text of the line being read goes.
    std::string* LineText() {
        text.clear();
        return &text;
    }
    // Where the reader tells what made the current tag unreadable.
    CFaultReport* Faults() {
        fault = CFaultReport();
        return &fault;
    }
    void Tag(std::uint64_t offset, TTagKind kind, std::uint8_t byte) {
        observer.Tag(offset, kind, byte);
    }
    // A value of type: the bits of a single value, the count of an array.
    void Value(std::uint8_t type, std::uint32_t bits, std::uint32_t count) {
        CValueReport report;
        report.type = type;
        report.single = (type & 0xF8) == KIND_SINGLE;
        report.number = report.single ? SingleNumber(type, bits) : 0;
        report.count = (type & 0xF8) == KIND_ARRAY ? count : 0;
        observer.Value(report);
    }
    void Attribute(std::uint32_t id, bool valued) { observer.Attribute(id, valued); }
    void Operator(std::uint8_t byte, bool accepted) { observer.Operator(byte, accepted); }
    void EmbedData(std::uint8_t byte, std::uint32_t length) { observer.EmbedData(byte, length); }
    void Line(int tag) { observer.Line(tag, text); }
    void Fault() { observer.Fault(fault); }

    CReadObserver& observer;
    std::string text;
    CFaultReport fault;
};

// The reading loop is made twice, with and without an observer; the steps
// are inlined into each.
#define QUORPEL_INLINE_STEP inline __attribute__((always_inline))

// Each step reads one tag whose first byte has been consumed and records its
// code when the tag cannot be read.

// The data step: the value's bytes, stepped over, or an array's count and
// elements.
template <typename WATCH>
QUORPEL_INLINE_STEP bool ReadValue(CByteCursor& cursor, std::uint8_t type, WATCH& watch) {
    const unsigned size = BYTES.valueBytes[type];
    std::uint32_t bits = 0;
    std::uint32_t count = 0;
    if (size != 0) {
        std::uint64_t read = 0;
        if (WATCH::NUMBERS && (type & 0xF8) == KIND_SINGLE) {
            const std::uint64_t left = cursor.Remaining();
            read = ReadSingleBits(cursor, type, bits) ? size : std::min<std::uint64_t>(left, size);
        } else {
            read = cursor.Skip(size);
        }
        if (read != size) {
            if (CFaultReport* fault = watch.Faults()) {
                fault->fault = FAULT_VALUE_CUT;
                fault->types[0] = type;
                fault->size = size;
                fault->left = read;
                watch.Fault();
            }
            gLastError = ERROR_DATA_BLOCK;
            return false;
        }
    } else {
        CFaultReport* fault = watch.Faults();
        if (!ReadArray(cursor, type, count, fault)) {
            if (fault != nullptr) {
                watch.Fault();
            }
            // In place of the array's own code.
            gLastError = ERROR_DATA_BLOCK;
            return false;
        }
    }
    watch.Value(type, bits, count);
    return true;
}

// The embedded-data step: the length and the payload, all of it but the last
// byte, on which the cursor then stands.
template <typename WATCH>
QUORPEL_INLINE_STEP bool ReadEmbed(CByteCursor& cursor, std::uint8_t byte, WATCH& watch) {
    std::uint32_t length = 0;
    std::uint64_t left = 0;
    const TEmbedRead read = byte == 0xFA ? ReadEmbedded<4>(cursor, length, left)
                                         : ReadEmbedded<1>(cursor, length, left);
    if (read != EMBED_READ) {
        if (CFaultReport* fault = watch.Faults()) {
            fault->fault = read == EMBED_LENGTH_CUT ? FAULT_EMBED_LENGTH_CUT
                           : read == EMBED_EMPTY    ? FAULT_EMBED_EMPTY
                                                    : FAULT_EMBED_BEYOND_FILE;
            fault->byte = byte;
            fault->size = length;
            fault->left = left;
            watch.Fault();
        }
        gLastError = ERROR_EMBED_DATA;
        return false;
    }
    watch.EmbedData(byte, length);
    return true;
}

// The line step: the line from its first byte through the line feed (or the
// end of the stream). A PJL command line is looked at for the duplex setting
// until one has set it.
template <typename WATCH>
QUORPEL_INLINE_STEP void ReadLine(CByteCursor& cursor, std::uint8_t first, bool counted,
                                  WATCH& watch) {
    const bool lookForDuplex = counted && first == LINE_PJL_COMMAND && !gFacts.duplex;
    CDuplexLine duplex;
    std::string* const text = watch.LineText();
    cursor.PassLine([lookForDuplex, text, &duplex](const char* bytes, std::size_t count) {
        if (lookForDuplex) {
            duplex.Feed(bytes, count);
        }
        if (text != nullptr) {
            text->append(bytes, count);
        }
    });
    if (lookForDuplex && duplex.SetsDuplexOn()) {
        gFacts.duplex = true;
    }
}

// Counts an operator that accepted its attributes when it begins or ends a
// page.
QUORPEL_INLINE_STEP void CountPage(std::uint8_t byte) {
    if (byte == BEGIN_PAGE) {
        ++gFacts.beginPages;
    } else if (byte == END_PAGE) {
        ++gFacts.endPages;
    }
}

bool Unclaimed() {
    gLastError = ERROR_UNKNOWN_TAG;
    return false;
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

// The common tags of a well-formed stream, read straight from the cursor's
// buffer while it holds more than a tag of them: a single value, a pair or a
// box; an array whose count is a ubyte or a uint16; an attribute identifier;
// an operator that accepts its attributes; an embedded-data block. They are
// read exactly as the steps below read them. Anything else (a text line, a tag
// that fails, a tag near the end of the buffer) is left to the steps, which
// give the failures their codes. Returns when the next tag is such a one.
const std::size_t LOOK_AHEAD = 32;

QUORPEL_INLINE_STEP void ReadCommonTags(CByteCursor& cursor, std::uint32_t total,
                                        ProgressFunction progress, void* userData,
                                        CPendingAttributes& attributes, bool& pending,
                                        int& lastTag) {
    const unsigned char* const start = cursor.Buffered();
    const unsigned char* const end = start + cursor.BufferedCount();
    const std::uint64_t startOffset = cursor.Offset();
    const unsigned char* p = start;
    while (static_cast<std::size_t>(end - p) > LOOK_AHEAD) {
        const std::uint8_t byte = *p;
        const TTagKind kind = BYTES.kind[byte];
        std::size_t taken = 0;
        if (kind == TAG_DATA) {
            if (pending) {
                break;
            }
            const unsigned size = BYTES.valueBytes[byte];
            if (size != 0) {
                taken = 1 + size;
            } else {
                // An array: the count's type, the count, the elements; an
                // attribute identifier must follow them.
                const std::uint8_t countType = p[1];
                if (countType != KIND_SINGLE && countType != KIND_SINGLE + 1) {
                    break;
                }
                const std::size_t count =
                    countType == KIND_SINGLE ? p[2] : p[2] | static_cast<std::size_t>(p[3]) << 8;
                taken = (countType == KIND_SINGLE ? 3 : 4) + count * ElementWidth(byte);
                if (taken >= static_cast<std::size_t>(end - p)) {
                    break;
                }
            }
            pending = true;
        } else if (kind == TAG_ATTRIBUTE) {
            const std::uint32_t id =
                byte == 0xF8 ? p[1] : p[1] | static_cast<std::uint32_t>(p[2]) << 8;
            attributes.Add(id, pending);
            pending = false;
            taken = byte == 0xF8 ? 2 : 3;
        } else if (kind == TAG_OPERATOR) {
            const COperatorRow* const row = BYTES.row[byte];
            if (row == nullptr || !attributes.Accepts(*row)) {
                break;
            }
            CountPage(byte);
            attributes.Clear();
            lastTag = byte;
            taken = 1;
        } else if (kind == TAG_EMBED) {
            const std::size_t length = byte == 0xFB ? p[1]
                                                    : p[1] | static_cast<std::size_t>(p[2]) << 8 |
                                                          static_cast<std::size_t>(p[3]) << 16 |
                                                          static_cast<std::size_t>(p[4]) << 24;
            taken = (byte == 0xFB ? 2 : 5) + length;
            if (length == 0 || taken >= static_cast<std::size_t>(end - p)) {
                break;
            }
            lastTag = byte;
        } else {
            break;
        }
        if (progress != nullptr) {
            progress(total,
                     static_cast<std::int32_t>(startOffset + static_cast<std::uint64_t>(p - start)),
                     userData);
        }
        p += taken;
    }
    cursor.Consume(static_cast<std::size_t>(p - start));
}

// Reads the tags after the first line until the end of the stream; lastTag
// receives the code of the last line, operator or embedded data read.
template <typename WATCH>
bool ReadTags(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData,
              CTagStart& tagStart, int& lastTag, WATCH& watch) {
    CPendingAttributes attributes;
    // A value waits for the attribute identifier that takes it.
    bool pending = false;
    while (!cursor.AtEnd()) {
        if (WATCH::FAST) {
            ReadCommonTags(cursor, total, progress, userData, attributes, pending, lastTag);
            if (cursor.AtEnd()) {
                break;
            }
        }
        const std::uint8_t byte = cursor.Peek();
        tagStart.offset = cursor.Offset();
        tagStart.byte = byte;
        if (progress != nullptr) {
            progress(total, static_cast<std::int32_t>(tagStart.offset), userData);
        }
        const TTagKind kind = BYTES.kind[byte];
        watch.Tag(tagStart.offset, kind, byte);
        switch (kind) {
        case TAG_DATA:
            // A second value in a row is claimed by no step.
            if (pending) {
                return Unclaimed();
            }
            cursor.Next();
            if (!ReadValue(cursor, byte, watch)) {
                return false;
            }
            pending = true;
            break;
        case TAG_ATTRIBUTE: {
            cursor.Next();
            std::uint32_t id = 0;
            if (!ReadAttributeId(cursor, byte, id)) {
                gLastError = ERROR_ATTRIBUTE_ID;
                return false;
            }
            // The attribute takes the waiting value, or none.
            attributes.Add(id, pending);
            watch.Attribute(id, pending);
            pending = false;
            break;
        }
        case TAG_OPERATOR: {
            const COperatorRow* const row = BYTES.row[byte];
            if (row == nullptr) {
                return Unclaimed();
            }
            cursor.Next();
            const bool accepted = attributes.Accepts(*row);
            watch.Operator(byte, accepted);
            if (!accepted) {
                gLastError = ERROR_ATTRIBUTE_SET;
                return false;
            }
            CountPage(byte);
            // The attributes are judged: the next operator's list starts.
            attributes.Clear();
            lastTag = byte;
            break;
        }
        case TAG_EMBED:
            cursor.Next();
            if (!ReadEmbed(cursor, byte, watch)) {
                return false;
            }
            cursor.Advance(); // the last payload byte
            lastTag = byte;
            break;
        case TAG_LINE:
            ReadLine(cursor, byte, true, watch);
            watch.Line(byte);
            lastTag = byte;
            break;
        default:
            return Unclaimed();
        }
    }
    return true;
}

void ClearFailure() {
    gLastError = ERROR_NONE;
    gLastErrorOffset = -1;
    gLastErrorByte = -1;
    gLastReadError = 0;
}

// Reads the whole stream; true when it is a complete blank. On a failure the
// code is recorded and tagStart holds the place of the failing tag.
template <typename WATCH>
bool ReadStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData,
                CTagStart& tagStart, bool& firstLineRead, WATCH& watch) {
    int lastTag = LINE_UNIVERSAL_EXIT;
    try {
        tagStart.At(cursor);
        if (cursor.AtEnd()) {
            gLastError = ERROR_UNKNOWN_FORMAT;
            return false;
        }
        // The file must begin with a universal exit line.
        const std::uint8_t first = cursor.Peek();
        watch.Tag(tagStart.offset, BYTES.kind[first], first);
        if (BYTES.kind[first] != TAG_LINE) {
            gLastError = ERROR_UNKNOWN_FORMAT;
            return false;
        }
        ReadLine(cursor, first, false, watch);
        if (first != LINE_UNIVERSAL_EXIT) {
            gLastError = ERROR_UNKNOWN_FORMAT;
            return false;
        }
        watch.Line(first);
        gFacts.read = true;
        // A first line cut short by a read error was not read.
        firstLineRead = !cursor.ReadFailed();

        if (!ReadTags(cursor, total, progress, userData, tagStart, lastTag, watch)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for this file only: the analyser stays usable.
        gLastError = ERROR_DATA_MEMORY;
        return false;
    }
    if (lastTag != LINE_UNIVERSAL_EXIT) {
        tagStart.At(cursor);
        gLastError = ERROR_UNEXPECTED_END;
        return false;
    }
    return true;
}

} // namespace

bool BeginDisassemble() {
    return true;
}

bool DisassembleStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress,
                       void* userData, CReadObserver* observer) {
    ClearFailure();
    gFacts = CPageFacts();
    CTagStart tagStart;
    bool firstLineRead = false;
    bool complete = false;
    if (observer == nullptr) {
        CUnwatched unwatched;
        complete =
            ReadStream(cursor, total, progress, userData, tagStart, firstLineRead, unwatched);
    } else {
        CWatched watched(*observer);
        complete = ReadStream(cursor, total, progress, userData, tagStart, firstLineRead, watched);
    }
    if (cursor.ReadFailed()) {
        // Bytes that could not be read end the file early wherever they fall,
        // and say nothing about what it holds.
        complete = false;
        gLastError = firstLineRead ? ERROR_UNEXPECTED_END : ERROR_UNKNOWN_FORMAT;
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

bool DisassembleDescriptor(int descriptor, ProgressFunction progress, void* userData,
                           CReadObserver* observer) {
    ClearFailure();
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::lseek(descriptor, 0, SEEK_SET) != 0) {
        gLastError = ERROR_NOT_OPENED;
        return false;
    }
    try {
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        CByteCursor cursor(descriptor, size);
        return DisassembleStream(cursor, static_cast<std::uint32_t>(size), progress, userData,
                                 observer);
    } catch (const std::bad_alloc&) {
        // No memory for the cursor's buffer.
        gFacts = CPageFacts();
        gLastError = ERROR_DATA_MEMORY;
        return false;
    }
}

bool Disassemble(const char* fileName, ProgressFunction progress, void* userData,
                 CReadObserver* observer) {
    ClearFailure();
    // Opened without blocking, so that a FIFO or a device in a blank's place
    // cannot hold the caller; only a regular file is read.
    const int descriptor =
        fileName == nullptr ? -1 : ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        gLastError = ERROR_NOT_OPENED;
        return false;
    }
    struct stat status;
    bool analysed = false;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags != -1) {
            ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        }
        analysed = DisassembleDescriptor(descriptor, progress, userData, observer);
    } else {
        gLastError = ERROR_NOT_OPENED;
    }
    ::close(descriptor);
    return analysed;
}

bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result) {
    gLastErrorOffset = -1;
    gLastErrorByte = -1;
    if (!gFacts.read) {
        gLastError = ERROR_NOT_DISASSEMBLED;
        return false;
    }
    if (gFacts.beginPages != gFacts.endPages) {
        gLastError = ERROR_PAGES_UNEVEN;
        return false;
    }
    const std::uint32_t pages = gFacts.beginPages;
    const std::uint32_t sheets = gFacts.duplex ? pages / 2 + pages % 2 : pages;
    result = std::make_pair(pages, sheets);
    return true;
}

void EndDisassemble() {
    gFacts = CPageFacts();
}

const char* GetErrorMessage(const int& code) {
    return code < 0 || code >= ERROR_CODE_COUNT ? "" : ERROR_CODES[code].message;
}

} // namespace pcl6
