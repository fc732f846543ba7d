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
    // changed) when the file cannot be opened.
    bool CRC(const std::string& directory, unsigned int* crc);

    // Reads the records of the specification file at path into list (which
    // is emptied first). False when the file cannot be opened or is empty.
    static bool ReadSpecificationFile(const std::string& path, std::vector<CBlank>& list);
    // Replaces the specification file at path with the records of list. The
    // new contents are written to a temporary file beside it and renamed over
    // it, so a failed write leaves the previous file as it was. False when the
    // file cannot be written.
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
};

} // namespace classes

#endif
