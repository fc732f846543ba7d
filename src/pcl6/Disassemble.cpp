#include "pcl6/Disassemble.h"

#include "pcl6/CAttribute.h"
#include "pcl6/CByteCursor.h"
#include "pcl6/CDataType.h"
#include "pcl6/CEmbedData.h"
#include "pcl6/CPclOperator.h"
#include "pcl6/CPjlOperator.h"
#include "pcl6/CReadObserver.h"
#include "pcl6/CTagPool.h"

#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <new>
#include <utility>

#include <fcntl.h>
#include <malloc.h>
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

// The tag list is reserved for one entry per six bytes (real blanks have one
// operator per eight to ten bytes at their densest), within the budget; a
// stream with more tags grows the list. Reserved entries that are never used
// take no memory, and a list of the same size is kept for the next file of a
// batch. A list far larger than the next file needs is given back first.
const std::uint64_t BYTES_PER_RESERVED_TAG = 6;
const std::size_t SMALL_RESERVATION = 64 * 1024;

// The pool's slabs stay for the next file of a batch while they hold no more
// than this; beyond it, or after a failed file, they go back to the heap
// before the next file is read.
const std::size_t KEPT_POOL_BYTES = 4u << 20;

// Memory of a text line besides its entry in the list: the pool's slabs are
// counted as the pool takes them, and the heap block of a line too long to be
// held in the string itself (with the heap's own bookkeeping) as it is kept.
const std::size_t SHORT_LINE = 15;
const std::uint64_t HEAP_BLOCK_OVERHEAD = 16;

const int BEGIN_PAGE = 0x43;
const int END_PAGE = 0x44;

// What a byte can start (CReadObserver.h): the reader hands it to the one
// step of that kind and to no factory when it starts none.
constexpr TTagKind KindOf(unsigned byte) {
    return byte >= 0xC0 && byte <= 0xE7 && (byte & 0x07) < 6 &&
                   ((byte & 0xF8) == KIND_SINGLE || (byte & 0xF8) == KIND_ARRAY ||
                    (byte & 0xF8) == KIND_PAIR || (byte & 0xF8) == KIND_BOX)
               ? TAG_DATA
           : byte == 0xF8 || byte == 0xF9 ? TAG_ATTRIBUTE
           : byte >= 0x41 && byte <= 0xB9 ? TAG_OPERATOR // the factory knows the gaps
           : byte == 0xFA || byte == 0xFB ? TAG_EMBED
           : byte == LINE_UNIVERSAL_EXIT || byte == LINE_STREAM_HEADER || byte == LINE_PJL_COMMAND
               ? TAG_LINE
               : TAG_NONE;
}

struct CByteKinds {
    TTagKind kind[256];
    constexpr CByteKinds() : kind() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            kind[byte] = KindOf(byte);
        }
    }
};
constexpr CByteKinds BYTE_KINDS;

// What an operator's judgement of its attribute list depends on: the
// identifiers of the attributes, in order, and which of them carry a value (the
// values themselves are never looked at). A list of up to three attributes is
// told by one number: 17 bits per attribute, its identifier and whether it has
// a value, and the length in the top bits.
class CListShape {
public:
    static const unsigned MAX_TOLD = 3;

    void Add(std::uint32_t id, bool valued) {
        if (pvCount < MAX_TOLD) {
            pvKey |= (static_cast<std::uint64_t>(id) << 1 | (valued ? 1u : 0u)) << (17 * pvCount);
        }
        ++pvCount;
    }
    bool Told() const { return pvCount <= MAX_TOLD; }
    std::uint64_t Key() const { return pvKey | static_cast<std::uint64_t>(pvCount) << 60; }
    void Clear() {
        pvKey = 0;
        pvCount = 0;
    }

private:
    std::uint64_t pvKey = 0;
    unsigned pvCount = 0;
};

// No list has this key.
const std::uint64_t NO_SHAPE = ~static_cast<std::uint64_t>(0);

// The objects that the reader reuses through a batch of files. A value and an
// attribute are never looked at after the operator that follows them has been
// judged, and of an operator or an embedded-data block in the tag list only
// the tag code is looked at again; so one data object per data-type byte, a
// stock of attribute objects, and one judged object per operator byte and per
// embedded-data byte serve every tag of their kind. Made by the factories the
// first time their byte is met, released by EndDisassemble (and after a failed
// file, so that its memory serves the next one).
struct CReaderStore {
    CDataTypePtr values[256];
    CPclOperatorPtr operators[256];
    COperatorPtr keptOperators[256]; // the same objects, as the list holds them
    CEmbedTypePtr blocks[2];
    COperatorPtr keptBlocks[2];
    // Attribute objects by tag byte 0xF8, 0xF9.
    CAttributeList attributes[2];
    // The shapes of the last two lists that each operator accepted: a list of
    // the same shape is accepted again without a new judgement, as the
    // operator's verdict depends on nothing else.
    std::uint64_t accepted[256][2];
    // The pending list as an operator judges it, made from the stock when
    // its shape is new.
    CAttributeList judged;

    CReaderStore() : accepted() { Forget(); }

    void Forget() {
        for (std::uint64_t(&shapes)[2] : accepted) {
            shapes[0] = shapes[1] = NO_SHAPE;
        }
    }

    void Release() {
        for (CDataTypePtr& value : values) {
            value.reset();
        }
        for (CPclOperatorPtr& judged : operators) {
            judged.reset();
        }
        for (COperatorPtr& kept : keptOperators) {
            kept.reset();
        }
        for (CEmbedTypePtr& block : blocks) {
            block.reset();
        }
        for (COperatorPtr& kept : keptBlocks) {
            kept.reset();
        }
        for (CAttributeList& stock : attributes) {
            CAttributeList().swap(stock);
        }
        CAttributeList().swap(judged);
        Forget();
    }
};

CReaderStore gStore;

// The pending attribute list: the attributes read since the last operator, in
// stream order, held as the stock's objects (the first used[f] of the stock of
// form f, in the order that forms[] gives) with the list's shape.
//
// An operator binds each slot from the first attribute with the slot's
// identifier and passes over the rest, so a later attribute whose identifier
// is already in the list changes no verdict (the list stays non-empty). Past
// LONG_LIST attributes such repeats are left out, so a list never holds more
// than LONG_LIST entries plus one per identifier, whatever a stream repeats.
class CPendingList {
public:
    static const std::size_t LONG_LIST = 64;

    // The stock's object for the next attribute of the form (0 for 0xF8, 1
    // for 0xF9), made when the stock has none left.
    const CAttributePtr& Next(int form, std::uint8_t tagByte) {
        CAttributeList& stock = gStore.attributes[form];
        if (pvUsed[form] == stock.size()) {
            stock.push_back(CreateAttributeTag(tagByte));
        }
        return stock[pvUsed[form]];
    }

    // Adds the object that Next gave, once its identifier and value are set.
    void Add(int form, const CAttribute& attribute, bool valued) {
        const std::uint32_t id = IdOf(attribute);
        if (pvForms.size() >= LONG_LIST && !pvFirstOccurrence(id)) {
            return; // the object serves the next attribute of its form
        }
        pvShape.Add(id, valued);
        pvForms.push_back(static_cast<std::uint8_t>(form));
        ++pvUsed[form];
    }

    const CListShape& Shape() const { return pvShape; }

    // The list as CheckAttributes takes it.
    const CAttributeList& List() {
        CAttributeList& list = gStore.judged;
        list.clear();
        std::size_t next[2] = {0, 0};
        for (const std::uint8_t form : pvForms) {
            list.push_back(gStore.attributes[form][next[form]++]);
        }
        return list;
    }

    void Clear() {
        pvForms.clear();
        pvUsed[0] = pvUsed[1] = 0;
        pvShape.Clear();
        if (pvSeenInUse) {
            pvSeenInUse = false;
            if (++pvGeneration == 0) {
                std::fill(pvSeen.begin(), pvSeen.end(), 0);
                pvGeneration = 1;
            }
        }
    }

    // Gives back the memory of a list that grew long.
    void Release() {
        Clear();
        std::vector<std::uint8_t>().swap(pvForms);
        std::vector<std::uint32_t>().swap(pvSeen);
    }

private:
    // Whether no attribute of the list has the identifier yet; from here on it
    // has.
    bool pvFirstOccurrence(std::uint32_t id) {
        if (!pvSeenInUse) {
            // The list has just grown long: mark what it holds so far.
            if (pvSeen.empty()) {
                pvSeen.assign(0x10000, 0);
            }
            pvSeenInUse = true;
            std::size_t next[2] = {0, 0};
            for (const std::uint8_t form : pvForms) {
                pvSeen[IdOf(*gStore.attributes[form][next[form]++])] = pvGeneration;
            }
        }
        if (pvSeen[id] == pvGeneration) {
            return false;
        }
        pvSeen[id] = pvGeneration;
        return true;
    }

    std::vector<std::uint8_t> pvForms;
    std::size_t pvUsed[2] = {0, 0};
    CListShape pvShape;
    // By identifier: the generation of the list that holds it.
    std::vector<std::uint32_t> pvSeen;
    std::uint32_t pvGeneration = 1;
    bool pvSeenInUse = false;
};

// Memory held by the tag list of the current run, against the budget.
struct CTagMemory {
    std::uint64_t budget = MAX_TAG_MEMORY;
    std::uint64_t lineBytes = 0; // the lines' slabs and heap blocks
    std::uint64_t lineHeap = 0;  // the lines' heap blocks
    std::size_t poolAtStart = 0; // the pool's slabs before the run
    // gTags may grow to this size without a look at the budget: its capacity,
    // or less when the lines leave less room.
    std::size_t limit = 0;
};

CPendingList gPending;
CTagMemory gMemory;
bool gLastRunFailed = false;

// The entries that the tag list may have within the budget.
std::uint64_t Room() {
    const std::uint64_t taken = gMemory.lineBytes + READER_MEMORY;
    return taken >= gMemory.budget ? 0 : (gMemory.budget - taken) / sizeof(COperatorPtr);
}

void UpdateLimit() {
    const std::uint64_t room = Room();
    gMemory.limit = static_cast<std::size_t>(std::min<std::uint64_t>(gTags.capacity(), room));
}

bool OverBudget() {
    gLastError = 13;
    return false;
}

// The slow path of Keep: the list is full or the budget reached. While the
// list grows its old and new storage are both held, and both count.
bool MakeRoom() {
    const std::size_t size = gTags.size();
    const std::size_t capacity = gTags.capacity();
    if (size < capacity) {
        return OverBudget();
    }
    const std::uint64_t room = Room();
    if (room <= capacity) {
        return OverBudget();
    }
    const std::uint64_t grown = std::min<std::uint64_t>(
        std::max<std::uint64_t>(2 * static_cast<std::uint64_t>(capacity), 1024), room - capacity);
    if (grown <= size) {
        return OverBudget();
    }
    gTags.reserve(static_cast<std::size_t>(grown));
    UpdateLimit();
    return true;
}

// Appends a tag to the list within the budget; records code 13 when it does
// not fit.
inline bool Keep(const COperatorPtr& tag) {
    if (gTags.size() >= gMemory.limit && !MakeRoom()) {
        return false;
    }
    gTags.push_back(tag);
    return true;
}

bool KeepLine(const CPjlOperatorPtr& line) {
    const std::size_t length = line->GetLine().capacity();
    if (length > SHORT_LINE) {
        gMemory.lineHeap += length + 1 + HEAP_BLOCK_OVERHEAD;
    }
    const std::size_t pool = pool::HeldBytes();
    gMemory.lineBytes =
        gMemory.lineHeap + (pool > gMemory.poolAtStart ? pool - gMemory.poolAtStart : 0);
    UpdateLimit();
    return Keep(line);
}

// The reader's calls to an observer go through one of these: CUnwatched
// when there is none, whose calls are empty and compiled away, so that a run
// without an observer reads exactly as if there were no such calls.
struct CUnwatched {
    void Tag(std::uint64_t, TTagKind, std::uint8_t) {}
    void Value(const CDataType&) {}
    void Attribute(std::uint32_t, bool) {}
    void Operator(std::uint8_t, bool) {}
    void EmbedData(std::uint8_t, const CEmbedType&) {}
    void Line(const CPjlOperator&) {}
};

// Tells an observer what the reader reads.
struct CWatched {
    CReadObserver& observer;

    void Tag(std::uint64_t offset, TTagKind kind, std::uint8_t byte) {
        observer.Tag(offset, kind, byte);
    }
    void Value(const CDataType& value) { observer.Value(Report(value)); }
    void Attribute(std::uint32_t id, bool valued) { observer.Attribute(id, valued); }
    // The pending list, as the operator judged it or would have.
    void Operator(std::uint8_t byte, bool accepted) {
        observer.Operator(byte, gPending.List(), accepted);
    }
    void EmbedData(std::uint8_t byte, const CEmbedType& block) {
        // The reader stands on the last payload byte, which Size leaves out.
        observer.EmbedData(byte, block.Size() + 1);
    }
    void Line(const CPjlOperator& line) { observer.Line(line.GetTag(), line.GetLine()); }

    static CValueReport Report(const CDataType& value) {
        CValueReport report;
        report.type = static_cast<std::uint8_t>(value.GetTag());
        report.single = (value.GetTag() & 0xF8) == KIND_SINGLE;
        report.number = SingleNumber(value);
        report.count = ArrayCount(value);
        return report;
    }
};

// The reading loop is made twice, with and without an observer. The steps
// that both call are inlined into each, as into the one loop there was before:
// the reader without an observer stays as fast as it was.
#define QUORPEL_INLINE_STEP inline __attribute__((always_inline))

// Each step reads one tag that starts with its kind of byte. When the byte is
// no tag after all (a reserved data type, a byte between two operators) the
// step consumes nothing, records nothing and returns false.

// Reads the value whose data object was made from byte. The types that fill
// real streams are read through their class directly, the rest through Read.
template <int KIND, int TYPE>
bool ReadAs(CDataType& value, CByteCursor& cursor) {
    return static_cast<CData<KIND, TYPE>&>(value).CData<KIND, TYPE>::Read(cursor);
}

QUORPEL_INLINE_STEP bool ReadValue(CDataType& value, std::uint8_t byte, CByteCursor& cursor) {
    switch (byte) {
    case KIND_SINGLE + 0:
        return ReadAs<KIND_SINGLE, 0>(value, cursor);
    case KIND_SINGLE + 1:
        return ReadAs<KIND_SINGLE, 1>(value, cursor);
    case KIND_ARRAY + 0:
        return ReadAs<KIND_ARRAY, 0>(value, cursor);
    case KIND_ARRAY + 1:
        return ReadAs<KIND_ARRAY, 1>(value, cursor);
    case KIND_PAIR + 1:
        return ReadAs<KIND_PAIR, 1>(value, cursor);
    case KIND_PAIR + 3:
        return ReadAs<KIND_PAIR, 3>(value, cursor);
    case KIND_BOX + 1:
        return ReadAs<KIND_BOX, 1>(value, cursor);
    case KIND_BOX + 3:
        return ReadAs<KIND_BOX, 3>(value, cursor);
    default:
        return value.Read(cursor);
    }
}

// The pending value is one of the reader's data objects, which the store
// owns: it is named by a pointer to the store's entry, so that handing it to
// the attribute that takes it costs no count when that attribute held the same
// object before.
QUORPEL_INLINE_STEP bool ReadDataType(CByteCursor& cursor, std::uint8_t byte,
                                      const CDataTypePtr*& pending) {
    CDataTypePtr& value = gStore.values[byte];
    if (!value) {
        value = CreateDataType(byte);
        if (!value) {
            return false;
        }
    }
    cursor.Next();
    // No value is pending here, so the new one takes its place at once.
    pending = &value;
    if (!ReadValue(*value, byte, cursor)) {
        gLastError = 8;
        return false;
    }
    return true;
}

template <typename WATCH>
bool ReadAttribute(CByteCursor& cursor, std::uint8_t byte, const CDataTypePtr*& pending,
                   WATCH& watch) {
    const int form = byte - 0xF8;
    const CAttributePtr& attribute = gPending.Next(form, byte);
    cursor.Next();
    // The tag byte tells the class: its Read is called directly.
    const bool read =
        byte == 0xF8
            ? static_cast<CAttributeTag<248>&>(*attribute).CAttributeTag<248>::Read(cursor)
            : static_cast<CAttributeTag<249>&>(*attribute).CAttributeTag<249>::Read(cursor);
    if (!read) {
        gLastError = 7;
        return false;
    }
    // The attribute takes the pending value, or none.
    CDataTypePtr& value = attribute->Value();
    if (pending == nullptr) {
        value.reset();
    } else if (value != *pending) {
        value = *pending;
    }
    pending = nullptr;
    gPending.Add(form, *attribute, static_cast<bool>(value));
    watch.Attribute(IdOf(*attribute), static_cast<bool>(value));
    return true;
}

// The operator's verdict on the pending list: known when the operator has
// accepted a list of the same shape before, else its CheckAttributes judges.
QUORPEL_INLINE_STEP bool Judge(CPclOperator& judged, std::uint8_t byte) {
    const CListShape& shape = gPending.Shape();
    if (!shape.Told()) {
        return judged.CheckAttributes(gPending.List());
    }
    const std::uint64_t key = shape.Key();
    std::uint64_t(&accepted)[2] = gStore.accepted[byte];
    if (accepted[0] == key || accepted[1] == key) {
        return true;
    }
    if (!judged.CheckAttributes(gPending.List())) {
        return false;
    }
    accepted[1] = accepted[0];
    accepted[0] = key;
    return true;
}

template <typename WATCH>
bool ReadPclOperator(CByteCursor& cursor, std::uint8_t byte, WATCH& watch) {
    CPclOperatorPtr& judged = gStore.operators[byte];
    if (!judged) {
        judged = CreateOperator(byte);
        if (!judged) {
            return false;
        }
        gStore.keptOperators[byte] = judged;
    }
    cursor.Next();
    const bool accepted = Judge(*judged, byte);
    watch.Operator(byte, accepted);
    if (!accepted) {
        gLastError = 9;
        return false;
    }
    if (!Keep(gStore.keptOperators[byte])) {
        return false;
    }
    // The attributes are judged: they serve the next operator's list.
    gPending.Clear();
    return true;
}

QUORPEL_INLINE_STEP bool ReadEmbedData(CByteCursor& cursor, std::uint8_t byte) {
    CEmbedTypePtr& block = gStore.blocks[byte - 0xFA];
    if (!block) {
        block = CreateEmbedData(byte);
        if (!block) {
            return false;
        }
        gStore.keptBlocks[byte - 0xFA] = block;
    }
    cursor.Next();
    if (!block->Read(cursor)) {
        gLastError = 11;
        return false;
    }
    cursor.Advance(); // the last payload byte
    return Keep(gStore.keptBlocks[byte - 0xFA]);
}

QUORPEL_INLINE_STEP bool ReadPjlOperator(CByteCursor& cursor, CPjlOperatorPtr& line) {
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
template <typename WATCH>
bool ReadTags(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData,
              CTagStart& tagStart, WATCH& watch) {
    const CDataTypePtr* pending = nullptr;
    CPjlOperatorPtr line;
    while (!cursor.AtEnd()) {
        const std::uint8_t byte = cursor.Peek();
        tagStart.offset = cursor.Offset();
        tagStart.byte = byte;
        if (progress != nullptr) {
            progress(total, static_cast<std::int32_t>(tagStart.offset), userData);
        }
        const TTagKind kind = BYTE_KINDS.kind[byte];
        watch.Tag(tagStart.offset, kind, byte);
        bool read = false;
        switch (kind) {
        case TAG_DATA:
            // A second value in a row is claimed by no step.
            read = pending == nullptr && ReadDataType(cursor, byte, pending);
            if (read) {
                watch.Value(**pending);
            }
            break;
        case TAG_ATTRIBUTE:
            read = ReadAttribute(cursor, byte, pending, watch);
            break;
        case TAG_OPERATOR:
            read = ReadPclOperator(cursor, byte, watch);
            break;
        case TAG_EMBED:
            read = ReadEmbedData(cursor, byte);
            if (read) {
                watch.EmbedData(byte, *gStore.blocks[byte - 0xFA]);
            }
            break;
        case TAG_LINE:
            read = ReadPjlOperator(cursor, line);
            if (read) {
                watch.Line(*line);
                read = KeepLine(line);
            }
            line.reset();
            break;
        default:
            break;
        }
        if (!read) {
            if (gLastError == 0) {
                gLastError = 3;
            }
            return false;
        }
    }
    return true;
}

// Makes room in the tag list for a stream of the given size.
void Reserve(std::uint64_t size) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(size / BYTES_PER_RESERVED_TAG + 1, Room()));
    if (gTags.capacity() > 2 * static_cast<std::uint64_t>(wanted) + SMALL_RESERVATION) {
        std::vector<COperatorPtr>().swap(gTags);
    }
    if (gTags.capacity() < wanted) {
        gTags.reserve(wanted);
    }
    UpdateLimit();
}

// Empties the tag list for the next run. The memory of a failed run (or pool
// slabs beyond what a batch of real blanks needs) goes back at once, so that a
// file that failed for lack of memory leaves none of it behind.
void StartRun() {
    gTags.clear();
    gMemory.lineBytes = 0;
    gPending.Clear();
    if (gLastRunFailed || pool::HeldBytes() > KEPT_POOL_BYTES) {
        gPending.Release();
        gStore.Release();
        pool::Trim();
        ::malloc_trim(0);
    }
    gLastRunFailed = false;
    gMemory.lineHeap = 0;
    gMemory.poolAtStart = pool::HeldBytes();
    UpdateLimit();
}

void ClearFailure() {
    gLastError = 0;
    gLastErrorOffset = -1;
    gLastErrorByte = -1;
    gLastReadError = 0;
}

// Reads the whole stream; true when it is a complete blank. On a failure the
// code is recorded and tagStart holds the place of the failing tag.
template <typename WATCH>
bool ReadStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress, void* userData,
                CTagStart& tagStart, bool& firstLineRead, WATCH& watch) {
    try {
        Reserve(cursor.Remaining());
        tagStart.At(cursor);
        if (!cursor.AtEnd()) {
            watch.Tag(tagStart.offset, BYTE_KINDS.kind[cursor.Peek()], cursor.Peek());
        }
        CPjlOperatorPtr first;
        if (cursor.AtEnd() || !ReadPjlOperator(cursor, first) ||
            first->GetTag() != LINE_UNIVERSAL_EXIT) {
            gLastError = 2;
            return false;
        }
        watch.Line(*first);
        if (!KeepLine(first)) {
            return false;
        }
        // A first line cut short by a read error was not read.
        firstLineRead = !cursor.ReadFailed();

        if (!ReadTags(cursor, total, progress, userData, tagStart, watch)) {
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
                       void* userData, CReadObserver* observer) {
    ClearFailure();
    StartRun();
    CTagStart tagStart;
    bool firstLineRead = false;
    bool complete = false;
    if (observer == nullptr) {
        CUnwatched unwatched;
        complete =
            ReadStream(cursor, total, progress, userData, tagStart, firstLineRead, unwatched);
    } else {
        CWatched watched{*observer};
        complete = ReadStream(cursor, total, progress, userData, tagStart, firstLineRead, watched);
    }
    if (cursor.ReadFailed()) {
        // Bytes that could not be read end the file early wherever they fall,
        // and say nothing about what it holds.
        complete = false;
        gLastError = firstLineRead ? 4 : 2;
        gLastReadError = cursor.ReadError();
        tagStart.At(cursor);
    }
    if (!complete) {
        gLastRunFailed = true;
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
        gLastError = 1;
        return false;
    }
    try {
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        CByteCursor cursor(descriptor, size);
        return DisassembleStream(cursor, static_cast<std::uint32_t>(size), progress, userData,
                                 observer);
    } catch (const std::bad_alloc&) {
        // No memory for the cursor's buffer.
        gTags.clear();
        gLastRunFailed = true;
        gLastError = 13;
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
        analysed = DisassembleDescriptor(descriptor, progress, userData, observer);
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
    // One walk: the page counts, and the first line that sets duplex on.
    std::uint32_t beginPages = 0;
    std::uint32_t endPages = 0;
    bool duplex = false;
    for (const COperatorPtr& tag : gTags) {
        const int code = tag->GetTag();
        if (code == BEGIN_PAGE) {
            ++beginPages;
        } else if (code == END_PAGE) {
            ++endPages;
        } else if (code == LINE_PJL_COMMAND && !duplex) {
            CPjlOperator* const line = dynamic_cast<CPjlOperator*>(tag.get());
            duplex = line != nullptr && line->GetCommand() == "SET" &&
                     line->GetVariable() == "DUPLEX" && line->GetValue() == "ON";
        }
    }
    if (beginPages != endPages) {
        gLastError = 6;
        return false;
    }
    const std::uint32_t sheets = duplex ? beginPages / 2 + beginPages % 2 : beginPages;
    result = std::make_pair(beginPages, sheets);
    return true;
}

void EndDisassemble() {
    std::vector<COperatorPtr>().swap(gTags);
    gPending.Release();
    gStore.Release();
    gLastRunFailed = false;
    // With every tag released, the storage of the small objects goes back too.
    pool::Trim();
}

void SetTagMemoryBudget(std::uint64_t bytes) {
    gMemory.budget = bytes == 0 ? MAX_TAG_MEMORY : bytes;
}

std::uint64_t TagMemoryBudget() {
    return gMemory.budget;
}

const char* GetErrorMessage(const int& code) {
    if (code < 0 || code >= static_cast<int>(sizeof(MESSAGES) / sizeof(MESSAGES[0]))) {
        return "";
    }
    return MESSAGES[code];
}

} // namespace pcl6
