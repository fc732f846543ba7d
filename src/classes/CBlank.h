// One stored form: its file name, page and sheet counts and the checksum of
// its file, and the text record that caches them in the specification file.
#ifndef QUORPEL_CLASSES_CBLANK_H
#define QUORPEL_CLASSES_CBLANK_H

#include "sys/CClassName.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace classes {

class CBlank : public sys::CClassName<CBlank> {
public:
    // An empty record, to be filled from the specification file.
    CBlank();
    explicit CBlank(const std::string& name);

    const std::string& GetName() const { return pvName; }
    unsigned int GetPages() const { return pvPages; }
    unsigned int GetSheets() const { return pvSheets; }
    void SetPages(unsigned int pages) { pvPages = pages; }
    void SetSheets(unsigned int sheets) { pvSheets = sheets; }

    // The checksum of directory/name, computed on the first call and kept;
    // a record read from the specification file answers without the file.
    // Stores it through crc when crc is not null. False (and nothing
    // changed) when the file cannot be opened, or is no regular file of the
    // blank directory's file system (see OpenBlank).
    bool CRC(const std::string& directory, unsigned int* crc);
    // The checksum as the scan left it, without touching the file: false when
    // it is not known.
    bool GetCrc(unsigned int& crc) const {
        crc = pvCrc;
        return pvCrcValid;
    }

    // Set when the file's bytes could not be read (a medium pulled during the
    // scan), or its analysis ran out of memory: the counts say nothing lasting
    // about the file then, and the record is not written to the specification
    // file, so that the next scan analyses the blank again.
    void SetUnread() { pvUnread = true; }
    bool IsUnread() const { return pvUnread; }

    // Reads the records of the specification file at path into list (which
    // is emptied first). False when the file cannot be opened or is empty;
    // anything but a regular file (a link, a named pipe) is not opened.
    static bool ReadSpecificationFile(const std::string& path, std::vector<CBlank>& list);
    // Appends the records that text, the contents of a specification file,
    // holds to list: record after record while each leaves the text good.
    static void ParseSpecification(const std::string& text, std::vector<CBlank>& list);
    // Replaces the specification file at path with the records of list,
    // leaving out the unread ones. The new contents go to a temporary file of
    // a fresh name beside it, which is synced and renamed over it, and the
    // directory is synced: after a power cut the file is either the old one or
    // the new one, whole. Temporary files left by an earlier cut are removed
    // after a successful rewrite. False when the file cannot be written; the
    // previous file is then left as it was. False as well when a sync after
    // the rename fails (the medium was pulled): the medium may then hold the
    // old file or the new one, which an ERR line names with the error.
    static bool WriteSpecificationFile(const std::string& path, const std::vector<CBlank>& list);

    // "name crc pages sheets", no line end.
    friend std::ostream& operator<<(std::ostream& out, const CBlank& blank);
    // Reads four white-space separated words; takes them only if the stream is
    // still good afterwards, so a final record needs white space after it.
    friend std::istream& operator>>(std::istream& in, CBlank& blank);

private:
    std::string pvName;
    unsigned int pvSheets;
    unsigned int pvPages;
    bool pvCrcValid;
    unsigned int pvCrc;
    bool pvUnread = false;
};

// The controller reads a count as one byte: it holds 0 to this.
const unsigned int CONTROLLER_COUNT_LIMIT = 255;

// The file name of the blank that number asks for, by its low 8 bits:
// "blank_007.prn".
std::string BlankFileName(int number);

// count with its unit, singular for one: "1 page", "300 pages".
std::string CountText(unsigned int count, const char* unit);

// For a blank whose pages or sheets are more than the controller can read,
// the words that say so, for example "300 pages and 300 sheets: the
// controller reads counts up to 255 and will read 44 pages and 44 sheets";
// the empty text when both counts fit.
std::string CountLimitWarning(unsigned int pages, unsigned int sheets);

// Called, when set, after the temporary specification file has been written
// and synced and before it is renamed: lets a test cut the power there.
extern void (*gBeforeSpecificationRename)();
// Syncs the renamed specification file and then its directory (fsync by
// default): lets a test fail them as a medium pulled out at that instant does.
extern int (*gSyncAfterSpecificationRename)(int descriptor);

} // namespace classes

#endif
