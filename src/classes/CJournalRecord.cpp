#include "classes/CJournalRecord.h"

#include "classes/CBlank.h"
#include "classes/CPrintSpool.h"

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace classes {

const char PRINT_RECORD_ID[] = "1c18747b69064251b89c1175789b6175";
const char PRINTER_STATE_RECORD_ID[] = "47215f9d9efa4599a6f72dedcb0a52a8";
const char MEDIUM_MOUNTED_RECORD_ID[] = "5dae4649bb0d44b6b402888cc441ff85";
const char MEDIUM_REMOVED_RECORD_ID[] = "cc5efeb035b04a7ab5798835257f2442";
const char MEDIUM_SCAN_FAILED_RECORD_ID[] = "4eeb93a7a5c14c65818acd1393b5f4cb";
const char BLANK_SET_RECORD_ID[] = "7b45e9c319d543ba9171dae9f0796a2d";

namespace {

// SD_JOURNAL_SUPPRESS_LOCATION, defined ahead of the include, keeps sd_journal_sendv from being a
// macro that adds source location fields. Those would name this wrapper in every record, not the
// place that reported the event.
int SendToJournal(const struct iovec* fields, int count) {
    return sd_journal_sendv(fields, count);
}

// The controller reads a count as its low 8 bits.
unsigned int Answered(unsigned int count) {
    return count & 0xFFu;
}

// Declared apart from its definition because GCC takes the format attribute only on a declaration.
// It lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Text longer than 511 characters is cut and still terminated, so a very long path shortens
    // the MESSAGE but cannot overrun the buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// What the log says of a printer that cannot print, by its state word.
const char* StateSays(const char* word) {
    // The outcome carries the state only as a word, so the enumerator is found by comparing texts.
    for (const PrinterState state : {PRINTER_PAPER_OUT, PRINTER_OFFLINE, PRINTER_ERROR}) {
        if (std::strcmp(word, PrinterStateWord(state)) == 0) {
            return PrinterStateSays(state);
        }
    }
    return "cannot print";
}

} // namespace

int (*gJournalSend)(const struct iovec* fields, int count) = &SendToJournal;

const char* PrintResultWord(PrintResult result) {
    // In the order of PrintResult.
    static const char* const kWords[] = {"printed",           "no-blank",         "refused",
                                         "device-not-opened", "blank-not-opened", "write-failed",
                                         "read-failed"};
    // The result is used as an index: a new enumerator needs its word at the same position here,
    // and result must be one of the enumerators.
    return kWords[result];
}

CJournalRecord::CJournalRecord(const char* messageId, const char* identifier) {
    pvFields.reserve(24);
    pvFields.push_back(std::string("MESSAGE_ID=") + messageId);
    pvFields.push_back("PRIORITY=6");
    pvFields.push_back(std::string("SYSLOG_IDENTIFIER=") + identifier);
}

void CJournalRecord::Add(const char* name, const std::string& value) {
    pvFields.push_back(std::string(name) + "=" + value);
}

void CJournalRecord::Add(const char* name, unsigned long long value) {
    Add(name, std::to_string(value));
}

void CJournalRecord::AddChecksum(const char* name, std::uint32_t value) {
    // Padded with zeros, so that equal checksums are equal texts: 0x1a2b becomes 0x00001a2b.
    Add(name, Format("0x%08x", static_cast<unsigned int>(value)));
}

bool CJournalRecord::Send() const {
    struct iovec fields[32];
    int count = 0;
    for (const std::string& field : pvFields) {
        // Fields past the 32nd are left out, not written beyond the array. Raise the array size if
        // a record ever grows that far.
        if (count == static_cast<int>(sizeof fields / sizeof fields[0])) {
            break;
        }
        // The entry points into the strings of pvFields and copies nothing, so pvFields must not
        // change until the send returns. The cast is needed because iov_base is a pointer to
        // non-const.
        fields[count].iov_base = const_cast<char*>(field.data());
        fields[count].iov_len = field.size();
        ++count;
    }
    return gJournalSend(fields, count) >= 0;
}

void RecordPrint(int number, const CBlank* blank, const PrintOutcome& outcome,
                 const std::string& printer, unsigned long long durationUsec) {
    CJournalRecord record(PRINT_RECORD_ID);
    const std::string blankName = BlankFileName(number);
    const char* const name = blankName.c_str();
    // Without a blank the outcome says nothing about this request, so its result is overridden
    // here.
    const PrintResult result = blank == nullptr ? PRINT_NO_BLANK : outcome.result;
    // Made a string first, since an int would convert to the unsigned overload of Add and a
    // negative number would turn into a huge one.
    record.Add("QUORPEL_NUMBER", std::to_string(number));
    record.Add("QUORPEL_BLANK", name);
    record.Add("QUORPEL_RESULT", PrintResultWord(result));
    record.Add("QUORPEL_PRINTER", printer);
    record.Add("QUORPEL_DURATION_USEC", durationUsec);
    if (blank == nullptr) {
        record.Add("MESSAGE", Format("Print of %s refused: no such blank is loaded.", name));
        record.Send();
        return;
    }
    const unsigned int pages = blank->GetPages();
    const unsigned int sheets = blank->GetSheets();
    record.Add("QUORPEL_PAGES", pages);
    record.Add("QUORPEL_SHEETS", sheets);
    // What the controller sees beside the true count: 300 pages are answered as 44 (300 - 256).
    record.Add("QUORPEL_PAGES_ANSWERED", Answered(pages));
    record.Add("QUORPEL_SHEETS_ANSWERED", Answered(sheets));
    record.Add("QUORPEL_PRINTER_STATE", outcome.printerState);
    unsigned int stored = 0;
    // stored has a meaning only when GetCrc returns true; each use below is guarded by
    // storedKnown.
    const bool storedKnown = blank->GetCrc(stored);
    if (storedKnown) {
        record.AddChecksum("QUORPEL_CRC_STORED", stored);
    }
    // Left out when the blank did not open, so that a size of 0 is not mistaken for an empty file.
    if (outcome.blankOpened) {
        record.Add("QUORPEL_BLANK_BYTES", outcome.blankBytes);
        record.Add("QUORPEL_BYTES_COPIED", outcome.copiedBytes);
    }
    std::string changed;
    // After a partial copy the checksum covers only part of the file, and comparing it would
    // report a change that never happened.
    if (outcome.copiedWhole) {
        record.AddChecksum("QUORPEL_CRC_COPIED", outcome.copiedCrc);
        if (storedKnown) {
            const bool match = stored == outcome.copiedCrc;
            record.Add("QUORPEL_CHECKSUM", match ? "match" : "mismatch");
            if (!match) {
                // Starts with a space because it is appended to the finished sentence of the
                // message below.
                changed = Format(" The blank changed after it was counted: checksum 0x%08x "
                                 "counted, 0x%08x printed.",
                                 stored, static_cast<unsigned int>(outcome.copiedCrc));
            }
        }
    }
    std::string message;
    // There is no default, so the compiler can warn when a new PrintResult has no sentence.
    switch (result) {
    case PRINT_PRINTED:
        // The strings returned by CountText are temporaries; they live until the end of this
        // statement, long enough for Format to read them.
        message = Format("Printed %s: %s on %s, %llu bytes to %s.", name,
                         CountText(pages, "page").c_str(), CountText(sheets, "sheet").c_str(),
                         outcome.copiedBytes, printer.c_str());
        break;
    case PRINT_REFUSED:
        message = Format("Print of %s refused: the printer %s %s.", name, printer.c_str(),
                         StateSays(outcome.printerState));
        break;
    case PRINT_DEVICE_NOT_OPENED:
        message = Format("Print of %s failed: the printer %s could not be opened.", name,
                         printer.c_str());
        break;
    case PRINT_BLANK_NOT_OPENED:
        message = Format("Print of %s failed: the blank could not be opened.", name);
        break;
    case PRINT_WRITE_FAILED:
        message = Format("Print of %s failed: the printer %s took %llu of %llu bytes.", name,
                         printer.c_str(), outcome.copiedBytes, outcome.blankBytes);
        break;
    // Reached when a blank was found but the outcome still holds its initial result.
    case PRINT_NO_BLANK:
        message = Format("Print of %s refused: no such blank is loaded.", name);
        break;
    case PRINT_READ_FAILED:
        message = Format("Print of %s failed: the blank could not be read past byte %llu.", name,
                         outcome.copiedBytes);
        break;
    }
    // Joined outside Format, so the note on a changed blank is not cut off by a long message.
    record.Add("MESSAGE", message + changed);
    record.Send();
}

void RecordPrinterState(const std::string& path, const char* before, const char* now) {
    CJournalRecord record(PRINTER_STATE_RECORD_ID);
    record.Add("QUORPEL_PRINTER", path);
    record.Add("QUORPEL_PRINTER_STATE", now);
    record.Add("QUORPEL_PRINTER_STATE_BEFORE", before);
    // Both state words are printed as C strings, so neither may be null.
    record.Add("MESSAGE", Format("Printer state of %s: %s (was %s).", path.c_str(), now, before));
    record.Send();
}

void RecordMediumMounted(const std::string& directory, int blanks) {
    CJournalRecord record(MEDIUM_MOUNTED_RECORD_ID);
    record.Add("QUORPEL_DIRECTORY", directory);
    // Converted here for the same reason as the blank number in RecordPrint: Add has no signed
    // overload.
    record.Add("QUORPEL_BLANKS", std::to_string(blanks));
    record.Add("MESSAGE", Format("The blank directory %s holds %s.", directory.c_str(),
                                 CountText(static_cast<unsigned int>(blanks), "blank").c_str()));
    record.Send();
}

void RecordMediumRemoved(const std::string& directory) {
    CJournalRecord record(MEDIUM_REMOVED_RECORD_ID);
    record.Add("QUORPEL_DIRECTORY", directory);
    record.Add("MESSAGE", Format("The medium of %s has been removed: no blanks are loaded.",
                                 directory.c_str()));
    record.Send();
}

void RecordMediumScanFailed(const std::string& directory, const std::string& error) {
    CJournalRecord record(MEDIUM_SCAN_FAILED_RECORD_ID);
    record.Add("QUORPEL_DIRECTORY", directory);
    record.Add("QUORPEL_ERROR", error);
    // A long path or error may be cut in this sentence, but the two fields above hold them whole.
    record.Add("MESSAGE", Format("The blank directory %s could not be read: %s.", directory.c_str(),
                                 error.c_str()));
    record.Send();
}

} // namespace classes
