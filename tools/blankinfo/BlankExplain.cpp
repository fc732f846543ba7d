#include "BlankExplain.h"

#include "StreamContext.h"
#include "classes/CBlank.h"
#include "classes/CBlankFile.h"
#include "pcl6/CDataType.h"
#include "pcl6/COperatorCatalogue.h"
#include "pcl6/Disassemble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace blankinfo {

namespace {

// Quoted twice in the duplex warning, once for what is absent and once for the fix, so both places
// name the same line.
const char* const DUPLEX_LINE = "@PJL SET DUPLEX=ON";

// %g drops trailing zeros and keeps six significant digits: 2.0 gives "2" and 2.5 gives "2.5".
std::string Number(double number) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", number);
    return text;
}

// With a last separator the final gap differs from the others: A, B and C joined with ", " and "
// and " give "A, B and C". One word comes back as it is, and an empty list gives the empty text.
std::string Join(const std::vector<std::string>& words, const char* separator,
                 const char* last = nullptr) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            text += last != nullptr && i + 1 == words.size() ? last : separator;
        }
        text += words[i];
    }
    return text;
}

// A blank open for reading on one descriptor, which the analyser reads and
// the dump reads again; closed with the object.
class CBlankFile {
public:
    // The regular file at path, opened as the analyser opens it: without
    // blocking on anything that is no regular file.
    explicit CBlankFile(const std::string& path) {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, and
        // O_NOCTTY keeps a terminal from becoming the controlling one. The kind of file is checked
        // afterwards on the descriptor, so the check and the reads concern the same file even if
        // the path is replaced in between.
        pvDescriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat status;
        if (pvDescriptor >= 0 && ::fstat(pvDescriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            // The flag was needed for the open alone; a regular file is then read in the ordinary
            // blocking mode. If the flags cannot be read, they are left as they are.
            const int flags = ::fcntl(pvDescriptor, F_GETFL);
            if (flags != -1) {
                ::fcntl(pvDescriptor, F_SETFL, flags & ~O_NONBLOCK);
            }
            pvSize = static_cast<std::uint64_t>(status.st_size);
            pvRegular = true;
        }
    }
    // A blank of a blank directory, opened as the daemon opens it.
    CBlankFile(const std::string& directory, const std::string& name) {
        // The result is kept even on failure, because Explain picks its words for a blank that was
        // not opened from it. The other constructor leaves pvOpened at BLANK_NOT_OPENED, which
        // leads to the general wording.
        pvOpened = classes::OpenBlank(directory, name, pvDescriptor);
        struct stat status;
        if (pvOpened == classes::BLANK_OPENED && ::fstat(pvDescriptor, &status) == 0) {
            pvSize = static_cast<std::uint64_t>(status.st_size);
            pvRegular = true;
        }
    }
    // Tests the descriptor and not pvRegular: a pipe or a directory that was opened and then
    // turned down must be closed as well.
    ~CBlankFile() {
        if (pvDescriptor >= 0) {
            ::close(pvDescriptor);
        }
    }
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after it had been given to another file.
    CBlankFile(const CBlankFile&) = delete;
    CBlankFile& operator=(const CBlankFile&) = delete;

    // False also while a descriptor is held on something that is no regular file, or when fstat
    // failed.
    bool IsOpen() const { return pvRegular; }
    // Why a blank of a directory was not opened.
    classes::BlankOpenResult Opened() const { return pvOpened; }
    // The size at the time of opening; it stays 0 when the file was not accepted as open.
    std::uint64_t Size() const { return pvSize; }
    // Gives -1 unless the file passed the checks of its constructor, so the analyser is not handed
    // the descriptor of a device or a pipe.
    int Descriptor() const { return pvRegular ? pvDescriptor : -1; }

    // Up to count bytes from offset.
    std::string Read(std::uint64_t offset, std::size_t count) const {
        std::string bytes(count, '\0');
        // pread takes its own offset and leaves the file position alone, so it does not matter
        // where the analyser stopped reading.
        const ssize_t got = ::pread(pvDescriptor, &bytes[0], count, static_cast<off_t>(offset));
        // A read near the end gives fewer bytes than asked, and a failed read gives the empty
        // text; callers must go by the length of the result.
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

private:
    int pvDescriptor = -1;
    bool pvRegular = false;
    classes::BlankOpenResult pvOpened = classes::BLANK_NOT_OPENED;
    std::uint64_t pvSize = 0;
};

// The 16 bytes around offset: the offset of the first, the bytes in hex with
// the one at offset in brackets, and the same bytes as text.
std::string Dump(const CBlankFile& file, std::uint64_t offset) {
    const std::uint64_t size = file.Size();
    // The window begins 8 bytes before offset and is pushed back inside the file at the end. In a
    // file of 1000 bytes, offset 100 shows 92 to 107; offset 998 would start at 990 and pass the
    // end, so it starts at 984. A file shorter than 16 bytes is shown from 0.
    std::uint64_t start = offset >= 8 ? offset - 8 : 0;
    if (start + 16 > size) {
        start = size >= 16 ? size - 16 : 0;
    }
    const std::string bytes = file.Read(start, 16);
    std::string text = Hex(start, 8) + ":";
    std::string letters;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        // The longest text is a space, two brackets and two digits, 5 characters and the
        // terminator, which fits in 8.
        char hex[8];
        std::snprintf(hex, sizeof(hex), start + i == offset ? " [%02x]" : " %02x", byte);
        text += hex;
        // Bytes outside printable ASCII become dots, so that control characters of the stream do
        // not reach the terminal and the text keeps one character per byte.
        letters += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    // At the end of the file no byte can carry the brackets; the mark stands in for them.
    if (offset >= size) {
        text += " [end]";
    }
    return text + "  |" + letters + "|";
}

// An operator the catalogue refuses with the attributes it was given: what
// its row asks for and what it lacks.
std::string RefusedOperator(int byte, const std::vector<CStreamAttribute>& attributes) {
    // The attributes as the stream gave them, in their order. An id that came without a value is
    // marked, since the check further down counts it as lacking.
    std::vector<std::string> given;
    for (const CStreamAttribute& attribute : attributes) {
        given.push_back(AttributeWords(attribute.id) +
                        (attribute.hasValue ? "" : " without a value"));
    }
    const std::string has =
        given.empty() ? "it has no attributes" : "it has " + Join(given, ", ", " and ");
    const pcl6::COperatorRow* row = pcl6::FindOperatorRow(byte);
    if (row == nullptr) {
        return OperatorWords(byte) + ", an operator outside the catalogue";
    }
    if (row->rule == pcl6::NO_ATTRIBUTES) {
        return OperatorWords(byte) + " takes no attributes, but " + has;
    }
    // Each alternative is a set of attributes that must all carry a value.
    std::vector<std::string> alternatives;
    // Cleared for each alternative, so after the loop it describes the last one. It is therefore
    // used only when there is a single alternative; otherwise the whole list of sets is printed.
    std::vector<std::string> missing;
    for (std::size_t a = 0; a < pcl6::AlternativeCount(*row); ++a) {
        // MAX_SLOTS bounds the ids of one alternative; RequiredIds writes them here and returns
        // how many are in use.
        std::uint8_t ids[pcl6::MAX_SLOTS];
        const std::size_t count = pcl6::RequiredIds(*row, a, ids);
        std::vector<std::string> names;
        missing.clear();
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(AttributeWords(ids[i]));
            const CStreamAttribute* found = FindAttribute(attributes, ids[i]);
            // Presence is not enough: an attribute id that no value preceded is missing too.
            if (found == nullptr || !found->hasValue) {
                missing.push_back(names.back());
            }
        }
        alternatives.push_back(Join(names, " and "));
    }
    // With one set the missing attributes can be named exactly. With several there is no telling
    // which set the producer meant, so they are all listed instead.
    if (alternatives.size() == 1) {
        return OperatorWords(byte) + " without " + Join(missing, ", ", " and ") + "; " + has;
    }
    return OperatorWords(byte) + " without any of its attribute sets (" +
           Join(alternatives, "; or ") + "); " + has;
}

// Words for offset when it lies in the data a VendorUnique announced with
// VUDataLength and no embedded data framed; the empty text otherwise.
std::string VendorRawData(std::uint64_t offset, const CStreamContext& context) {
    // The start is compared before the subtraction, because the unsigned difference would wrap for
    // an offset in front of the data. With a start of 100 and a length of 10 the range is 100 to
    // 109, and offset 104 is reported as byte 5 of those 10.
    if (!context.vendorRaw || offset < context.vendorRawStart ||
        offset - context.vendorRawStart >= context.vendorDataLength) {
        return std::string();
    }
    return "raw vendor data after a VendorUnique whose VUDataLength was " +
           std::to_string(context.vendorDataLength) + " (byte " +
           std::to_string(offset - context.vendorRawStart + 1) + " of those " +
           std::to_string(context.vendorDataLength) + "): not framed " +
           "as embedded data (0xFA or 0xFB with a length)";
}

// A byte that no step of the analyser takes.
std::string UnknownByte(int byte, std::uint64_t offset, const CStreamContext& context) {
    // Asked first, because raw data may hold whatever byte values it likes; tested later, the same
    // byte could be described as a stray operator or a second value.
    const std::string raw = VendorRawData(offset, context);
    if (!raw.empty()) {
        return raw;
    }
    // A data type is a good tag by itself, but one value must be claimed by an attribute id before
    // the next begins. The words therefore point at the earlier value as well.
    if (context.pending && pcl6::DataTypeName(byte) != nullptr) {
        return std::string("a second data value (") + pcl6::DataTypeName(byte) + ") while the " +
               pcl6::DataTypeName(context.pendingValue.type) + " value at offset " +
               std::to_string(context.pendingValue.offset) + " still waits for its attribute id";
    }
    if (byte >= pcl6::FIRST_OPERATOR && byte <= pcl6::LAST_OPERATOR) {
        return (pcl6::OperatorName(byte) != nullptr ? "the operator " : "the operator byte ") +
               OperatorWords(byte) + ", which is outside the catalogue";
    }
    if (byte == '(') {
        return "a stream header line of the big-endian binding (\"(\"); only the "
               "little-endian binding (\")\") is read";
    }
    if (pcl6::IsReservedDataType(byte)) {
        return "the reserved data type " + Hex(static_cast<std::uint64_t>(byte));
    }
    // The last resort names the byte and the tag read before it, as the cause often lies there,
    // for instance in a length that was too short.
    std::string words = "the byte " + Hex(static_cast<std::uint64_t>(byte));
    if (byte == '\n') {
        words += " (a line feed)";
    } else if (byte == '\r') {
        words += " (a carriage return)";
    }
    return words + ", which starts no tag; it follows " + context.lastTag + " at offset " +
           std::to_string(context.lastTagOffset);
}

// Words for an attribute identifier that the analyser could not read.
std::string AttributeIdWords(int byte) {
    // A negative byte means that there was none to read; converted to unsigned for Hex it would
    // print as a huge number.
    if (byte < 0) {
        return "the end of the file";
    }
    return std::string("an attribute id (") + (byte == 0xF9 ? "two bytes" : "one byte") +
           " after " + Hex(static_cast<std::uint64_t>(byte)) + ") cut off by the end of the file";
}

// Words for the data value or embedded data that the analyser could not
// read, from what it told of the fault.
std::string FaultWords(const CStreamContext& context) {
    // The fault report has meaning only when the observer was told of a fault, so it is not looked
    // at otherwise.
    if (!context.faulted) {
        return "no data value stands here";
    }
    const pcl6::CFaultReport& fault = context.fault;
    // The type may be a byte with no name; the plain word "value" then keeps a null pointer out of
    // the string.
    const auto name = [&fault](unsigned depth) {
        const char* type = pcl6::DataTypeName(fault.types[depth]);
        return std::string(type == nullptr ? "value" : type);
    };
    std::string words;
    // Each outer array is named before the one in which reading failed. With depth 1 and types X
    // and Y the text begins "a X whose element count is" and goes on with "a Y" and the fault
    // itself.
    for (unsigned depth = 0; depth < fault.depth; ++depth) {
        words += "a " + name(depth) + " whose element count is ";
    }
    const std::string at = "a " + name(fault.depth);
    // Embedded data has a tag byte and no data type, so its three cases use this text and leave
    // the array words out.
    const std::string tag = "embedded data (" + Hex(static_cast<std::uint64_t>(fault.byte)) + ")";
    switch (fault.fault) {
    case pcl6::FAULT_VALUE_CUT:
        return words + at + " value of " + std::to_string(fault.size) +
               " bytes cut off by the end of the file (" + std::to_string(fault.left) + " left)";
    case pcl6::FAULT_COUNT_TOO_DEEP:
        return words + at + " whose element count is an array nested too deep";
    case pcl6::FAULT_COUNT_CUT:
        return words + at + " whose element count is cut off by the end of the file";
    case pcl6::FAULT_COUNT_NO_TYPE:
        return words + at + " whose element count has no data type (byte " +
               Hex(static_cast<std::uint64_t>(fault.byte)) + ")";
    case pcl6::FAULT_ARRAY_BEYOND_FILE:
        return words + at + " of " + std::to_string(fault.elements) + " elements (" +
               std::to_string(fault.size) + " bytes), but only " + std::to_string(fault.left) +
               " bytes remain in the file: an array count larger than the file";
    case pcl6::FAULT_ARRAY_ENDS_FILE:
        return words + at + " of " + std::to_string(fault.elements) +
               " elements that ends the file; an attribute id must follow it";
    case pcl6::FAULT_EMBED_LENGTH_CUT:
        return tag + " whose length field is cut off by the end of the file";
    case pcl6::FAULT_EMBED_EMPTY:
        return tag + " of length 0; a block holds at least one byte";
    case pcl6::FAULT_EMBED_BEYOND_FILE:
        return tag + " of " + std::to_string(fault.size) + " bytes, but only " +
               std::to_string(fault.left) + " bytes remain in the file";
    }
    return "no data value stands here";
}

// Words for the place of a failed analysis.
std::string Explain(const CExplanation& explanation, int byte, const CBlankFile& file,
                    const CStreamContext& context) {
    const int code = explanation.code;
    // The checks in this function run from the general to the particular. Without an open file the
    // offset, the byte and the context say nothing, so this comes before them.
    if (code == pcl6::ERROR_NOT_OPENED || !file.IsOpen()) {
        switch (file.Opened()) {
        case classes::BLANK_NOT_REGULAR:
            return "no regular file stands under the name (a named pipe, a device or a "
                   "directory)";
        case classes::BLANK_OFF_MEDIUM:
            return "a link that leads out of the blank directory's file system";
        default:
            return "the file cannot be opened, or it is no regular file";
        }
    }
    // A failing read can look to the analyser like a file that stops early. The system's reason is
    // therefore given before the stream is blamed.
    if (pcl6::gLastReadError != 0) {
        return std::string("the bytes of the file cannot be read: ") +
               std::strerror(pcl6::gLastReadError);
    }
    if (code == pcl6::ERROR_UNKNOWN_FORMAT) {
        // An empty file has no first byte to show, so it is told apart before byte is used.
        if (file.Size() == 0) {
            return "the file is empty";
        }
        return "the first byte is " + Hex(static_cast<std::uint64_t>(byte)) +
               ": the file does not begin with the universal exit command (ESC %-12345X), so "
               "it is no PJL job";
    }
    // Uneven pages show only when the whole stream has been counted, so the error has no offset
    // and the two totals are the explanation. Below this block the offset is known to be at least
    // 0 and can be made unsigned.
    if (explanation.offset < 0) {
        if (code == pcl6::ERROR_PAGES_UNEVEN) {
            return std::to_string(context.beginPages) + " BeginPage and " +
                   std::to_string(context.endPages) +
                   " EndPage operators: every page must begin and end";
        }
        return "no place in the file";
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(explanation.offset);
    // Returns at once because UnknownByte looks for raw vendor data itself; going on to the end
    // would add those words twice.
    if (code == pcl6::ERROR_UNKNOWN_TAG) {
        return UnknownByte(byte, offset, context);
    }
    std::string words;
    switch (code) {
    case pcl6::ERROR_UNEXPECTED_END:
        words = "the file ends without a closing universal exit command (ESC %-12345X); its "
                "last tag is " +
                context.lastTag + " at offset " + std::to_string(context.lastTagOffset);
        break;
    case pcl6::ERROR_ATTRIBUTE_ID:
        words = AttributeIdWords(byte);
        break;
    case pcl6::ERROR_DATA_BLOCK:
    case pcl6::ERROR_EMBED_DATA:
    case pcl6::ERROR_DATA_ARRAY:
        words = FaultWords(context);
        break;
    case pcl6::ERROR_DATA_MEMORY:
    case pcl6::ERROR_OBJECT_MEMORY:
        words = "the analyser could not obtain memory while it read here (the system ran out "
                "of memory): this says nothing about the blank; check it again";
        break;
    case pcl6::ERROR_ATTRIBUTE_SET:
        words = RefusedOperator(byte, context.attributes);
        break;
    default:
        words = "the tag that begins with the byte " + Hex(static_cast<std::uint64_t>(byte));
        break;
    }
    // Raw vendor data can happen to read as tags for a while.
    const std::string raw = VendorRawData(offset, context);
    // Both readings are given: that the place lies in raw vendor data, and what the analyser made
    // of it when it took the data for tags.
    return raw.empty() ? words : raw + "; read as tags, it gives " + words;
}

// Builds one text for the duplex case, one for page copies and one for each copies line of the PJL
// header. For a blank of 4 pages that asks for duplex, 4 sheets give the duplex warning and 2
// sheets do not.
std::vector<std::string> Warnings(const CStreamContext& context, std::uint32_t pages,
                                  std::uint32_t sheets) {
    std::vector<std::string> warnings;
    // One page takes one sheet either way.
    // The kiosk counts a blank of several pages as duplex when it gives it
    // fewer sheets than pages.
    if (context.duplexPages > 0 && pages > 1 && sheets == pages) {
        std::string warning = "duplex asked in the stream (DuplexPageMode on BeginPage, " +
                              std::to_string(context.duplexPages) + " of " + std::to_string(pages) +
                              " pages, from page " + std::to_string(context.firstDuplexPage) +
                              ") without a \"" + DUPLEX_LINE +
                              "\" line: the kiosk counts one sheet per page (" +
                              std::to_string(sheets) + " sheets), the printer prints on both sides";
        if (context.duplexOnFirstLine) {
            warning += "; the DUPLEX=ON after the universal exit command on the first line "
                       "is not read by the kiosk";
        }
        warnings.push_back(warning + ". Fix: add the line \"" + DUPLEX_LINE +
                           "\" after the first line.");
    }
    if (!context.pageCopies.empty()) {
        // Only the first page is quoted with its number of copies. With entries (2, 3) and (5, 3)
        // in a blank of 6 pages the text says "2 of 6 pages; 3 on page 2".
        const auto& first = context.pageCopies.front();
        warnings.push_back(
            "copies asked in the stream (PageCopies above 1 on EndPage, " +
            std::to_string(context.pageCopies.size()) + " of " + std::to_string(pages) +
            " pages; " + Number(first.second) + " on page " + std::to_string(first.first) +
            "): the kiosk counts each page once, the printer prints " + Number(first.second) +
            " of each. Fix: make the blank without copies (one copy per blank).");
    }
    for (const CCopiesLine& line : context.copiesLines) {
        warnings.push_back("copies asked in the PJL header (\"@PJL SET " + line.name + "=" +
                           line.value + "\" at offset " + std::to_string(line.offset) +
                           "): the kiosk counts each page once, the printer prints " +
                           std::to_string(line.copies) +
                           " of each. Fix: remove the line (one copy per blank).");
    }
    return warnings;
}

// The place and the bytes are printed only for a failure that has an offset; the line that begins
// with "what" follows for each refused blank.
void PrintExplanation(std::FILE* stream, const std::string& name, const CExplanation& explanation) {
    if (explanation.accepted) {
        std::fprintf(stream, "%s: accepted: %s, %s\n", name.c_str(),
                     classes::CountText(explanation.pages, "page").c_str(),
                     classes::CountText(explanation.sheets, "sheet").c_str());
        for (const std::string& warning : explanation.warnings) {
            std::fprintf(stream, "  WARNING: %s\n", warning.c_str());
        }
        return;
    }
    std::fprintf(stream, "%s: refused: error %d: %s\n", name.c_str(), explanation.code,
                 explanation.message.c_str());
    if (explanation.offset >= 0) {
        std::fprintf(stream, "  at offset %lld (0x%llX)\n  bytes %s\n",
                     static_cast<long long>(explanation.offset),
                     static_cast<unsigned long long>(explanation.offset), explanation.dump.c_str());
    }
    std::fprintf(stream, "  what: %s\n", explanation.what.c_str());
}

} // namespace

namespace {

// Analyses the blank open in file as the daemon does and explains the result.
CExplanation ExplainOpened(const CBlankFile& file) {
    CExplanation explanation;
    std::pair<std::uint32_t, std::uint32_t> counts(0, 0);
    // The analyser reads the blank as the daemon does and tells the context
    // what it reads.
    CStreamContext context;
    explanation.accepted =
        pcl6::DisassembleDescriptor(file.Descriptor(), nullptr, nullptr, &context) &&
        pcl6::CountPages(counts);
    try {
        if (explanation.accepted) {
            explanation.pages = counts.first;
            explanation.sheets = counts.second;
            explanation.duplexPages = context.duplexPages;
            explanation.warnings = Warnings(context, counts.first, counts.second);
            const std::string beyond = classes::CountLimitWarning(counts.first, counts.second);
            if (!beyond.empty()) {
                explanation.warnings.push_back(beyond + ". Fix: make blanks of at most " +
                                               std::to_string(classes::CONTROLLER_COUNT_LIMIT) +
                                               " pages.");
            }
            return explanation;
        }
        explanation.code = pcl6::gLastError;
        explanation.message = pcl6::GetErrorMessage(explanation.code);
        explanation.offset = pcl6::gLastErrorOffset;
        const int byte = pcl6::gLastErrorByte;
        if (explanation.offset >= 0 && file.IsOpen()) {
            explanation.dump = Dump(file, static_cast<std::uint64_t>(explanation.offset));
        }
        explanation.what = Explain(explanation, byte, file, context);
    } catch (const std::bad_alloc&) {
        explanation.what = "no memory to put the fault into words";
    }
    return explanation;
}

} // namespace

// The file stays open until the explanation is complete, because the dump is read after the
// analysis.
CExplanation ExplainBlank(const std::string& path) {
    const CBlankFile file(path);
    return ExplainOpened(file);
}

// One bracket of begin and end covers the whole list. A refused file sets the status to 1 and the
// loop goes on, so the remaining files are explained too; warnings leave the status at 0.
int ExplainFiles(const std::vector<std::string>& files) {
    int status = 0;
    pcl6::BeginDisassemble();
    for (const std::string& file : files) {
        const CExplanation explanation = ExplainBlank(file);
        PrintExplanation(stdout, file, explanation);
        if (!explanation.accepted) {
            status = 1;
        }
    }
    pcl6::EndDisassemble();
    return status;
}

int ExplainDirectory(const std::string& directory) {
    // The entries that the daemon's scan takes.
    std::vector<std::string> names;
    std::vector<std::string> offMedium;
    std::error_code error;
    // The names that lead off the medium are reported before the result is checked, so they appear
    // even when the listing failed. They do not count as refused.
    const bool listed = classes::ListBlanks(directory, names, offMedium, error);
    for (const std::string& name : offMedium) {
        std::fprintf(stderr,
                     "blankinfo: WARNING: The blank %s leads out of the blank directory and is "
                     "skipped.\n",
                     name.c_str());
    }
    if (!listed) {
        std::fprintf(stderr, "blankinfo: %s is not a readable directory\n", directory.c_str());
        return 1;
    }
    // Sorted so that the table does not depend on the order in which the directory yields its
    // entries.
    std::sort(names.begin(), names.end());

    unsigned accepted = 0;
    unsigned refused = 0;
    unsigned mismatched = 0;
    // A row without an explanation ends after its sheets.
    const char* const row = "%-14s %-8s %6s %6s  %s\n";
    const char* const bareRow = "%-14s %-8s %6s %6s\n";
    // The widths and gaps of the four columns before the explanation add up to 39 spaces, so
    // further lines start under that column. A change to the row formats must be made here too.
    const std::string indent(14 + 1 + 8 + 1 + 6 + 1 + 6 + 2, ' ');
    std::printf(row, "name", "result", "pages", "sheets", "explanation");
    pcl6::BeginDisassemble();
    for (const std::string& name : names) {
        // Opened and closed within one turn of the loop, so a large directory does not use up the
        // descriptors.
        const CBlankFile file(directory, name);
        const CExplanation explanation = ExplainOpened(file);
        if (!explanation.accepted) {
            ++refused;
            std::string words =
                "error " + std::to_string(explanation.code) + " (" + explanation.message + ")";
            if (explanation.offset >= 0) {
                words += " at offset " + std::to_string(explanation.offset) + " (" +
                         Hex(static_cast<std::uint64_t>(explanation.offset), 1) + ")";
            }
            std::printf(row, name.c_str(), "refused", "-", "-",
                        (words + ": " + explanation.what).c_str());
            if (!explanation.dump.empty()) {
                std::printf("%sbytes %s\n", indent.c_str(), explanation.dump.c_str());
            }
            continue;
        }
        ++accepted;
        // Counts blanks and not warnings: a blank with three warnings adds 1. The warning about
        // the count limit is among them.
        if (!explanation.warnings.empty()) {
            ++mismatched;
        }
        const std::string first =
            explanation.warnings.empty() ? "" : "WARNING: " + explanation.warnings.front();
        // The short format has no fifth field, so a row without a warning has no trailing spaces.
        // printf evaluates the surplus argument and ignores it.
        std::printf(first.empty() ? bareRow : row, name.c_str(), "accepted",
                    std::to_string(explanation.pages).c_str(),
                    std::to_string(explanation.sheets).c_str(), first.c_str());
        // Starts at 1 because the first warning already stands in the row itself.
        for (std::size_t i = 1; i < explanation.warnings.size(); ++i) {
            std::printf("%sWARNING: %s\n", indent.c_str(), explanation.warnings[i].c_str());
        }
    }
    pcl6::EndDisassemble();
    std::printf("summary: %u accepted, %u refused, %u with counts the printer will not match\n",
                accepted, refused, mismatched);
    return refused > 0 ? 1 : 0;
}

} // namespace blankinfo
