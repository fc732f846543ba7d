// Structured journal records: one per print request, per change of the
// printer's state and per medium event, each with a MESSAGE_ID of its own and
// fields named QUORPEL_*, for the tally and for a collector that gathers the
// journals of many kiosks. They are sent beside the log lines, never instead
// of them, always at priority INFO. Where no journal is running a record is
// dropped without a word.
#ifndef QUORPEL_CLASSES_CJOURNALRECORD_H
#define QUORPEL_CLASSES_CJOURNALRECORD_H

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace classes {

class CBlank;

// The MESSAGE_IDs, as journalctl's MESSAGE_ID= match takes them; the
// catalog (quorpeld.catalog) explains each.
extern const char PRINT_RECORD_ID[];
extern const char PRINTER_STATE_RECORD_ID[];
extern const char MEDIUM_MOUNTED_RECORD_ID[];
extern const char MEDIUM_REMOVED_RECORD_ID[];
extern const char MEDIUM_SCAN_FAILED_RECORD_ID[];
// Sent by quorpel-blankset for every blank set applied, refused or rolled back.
extern const char BLANK_SET_RECORD_ID[];

// How a print request ended, in the words of QUORPEL_RESULT.
enum PrintResult {
    PRINT_PRINTED,           // "printed"
    PRINT_NO_BLANK,          // "no-blank": no blank of that number is loaded
    PRINT_REFUSED,           // "refused": the printer said it cannot print
    PRINT_DEVICE_NOT_OPENED, // "device-not-opened"
    PRINT_BLANK_NOT_OPENED,  // "blank-not-opened"
    PRINT_WRITE_FAILED,      // "write-failed": the printer took only part of it
    PRINT_READ_FAILED,       // "read-failed": the blank could not be read to its end
};
const char* PrintResultWord(PrintResult result);

// What the spool learnt while printing one blank.
struct PrintOutcome {
    PrintResult result = PRINT_NO_BLANK;
    // The printer's state when the print began, as QUORPEL_PRINTER_STATE
    // words it: "ready", "paper-out", "offline", "error"; "unreported" for a
    // device that cannot report (a file, a pipe); "unknown" when it did not
    // open.
    const char* printerState = "unknown";
    // Bytes of the blank file when it was opened; valid when it opened.
    unsigned long long blankBytes = 0;
    bool blankOpened = false;
    // Bytes handed to the printer and the checksum of the bytes read for it.
    unsigned long long copiedBytes = 0;
    std::uint32_t copiedCrc = 0;
    // Every byte of the file was read and sent: copiedCrc is the file's.
    bool copiedWhole = false;
};

// One journal entry under construction: MESSAGE_ID, PRIORITY=6 and
// SYSLOG_IDENTIFIER=identifier (the daemon's records: quorpeld), then the
// fields added.
class CJournalRecord {
public:
    explicit CJournalRecord(const char* messageId, const char* identifier = "quorpeld");
    void Add(const char* name, const std::string& value);
    void Add(const char* name, unsigned long long value);
    // value as 0x and eight hexadecimal digits.
    void AddChecksum(const char* name, std::uint32_t value);
    // Sends the entry; false when no journal took it.
    bool Send() const;

private:
    std::vector<std::string> pvFields;
};

// Sends fields to the journal: sd_journal_sendv. Tests replace it.
extern int (*gJournalSend)(const struct iovec* fields, int count);

// The record of a print request for blank number. blank is null when no such
// blank is loaded (outcome is then ignored); durationUsec is the time from
// the request to the end of the print.
void RecordPrint(int number, const CBlank* blank, const PrintOutcome& outcome,
                 const std::string& printer, unsigned long long durationUsec);
// The printer at path went from state before to state now (state words as
// in PrintOutcome). Its MESSAGE is not the log line's text, so that a search
// of the journal for that line finds the line alone.
void RecordPrinterState(const std::string& path, const char* before, const char* now);
// A scan of directory found blanks blanks.
void RecordMediumMounted(const std::string& directory, int blanks);
// The blank list of directory was dropped on an unmount notice.
void RecordMediumRemoved(const std::string& directory);
// The scan of directory could not read it; error says why.
void RecordMediumScanFailed(const std::string& directory, const std::string& error);

} // namespace classes

#endif
