// Feeds arbitrary bytes to the reader of blanksInfo.txt, the cache of counts
// that lives on the medium beside the blanks, and checks that what it reads
// back is what the daemon would write and read again.
#include "classes/CBlank.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct CRecord {
    std::string name;
    unsigned int crc = 0;
    unsigned int pages = 0;
    unsigned int sheets = 0;
    bool operator==(const CRecord& other) const {
        return name == other.name && crc == other.crc && pages == other.pages &&
               sheets == other.sheets;
    }
};

std::vector<CRecord> Records(std::vector<classes::CBlank>& list) {
    std::vector<CRecord> records;
    for (classes::CBlank& blank : list) {
        CRecord record;
        record.name = blank.GetName();
        // A record read from the file answers without opening its blank.
        Check(blank.CRC("/nonexistent", &record.crc));
        record.pages = blank.GetPages();
        record.sheets = blank.GetSheets();
        records.push_back(record);
    }
    return records;
}

size_t Words(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    size_t words = 0;
    while (in >> word) {
        ++words;
    }
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<classes::CBlank> list;
    classes::CBlank::ParseSpecification(text, list);
    // Four words a record, and a final record only with white space after it.
    Check(list.size() * 4 <= Words(text));
    const std::vector<CRecord> read = Records(list);
    for (const CRecord& record : read) {
        Check(!record.name.empty());
        for (const char c : record.name) {
            Check(std::isspace(static_cast<unsigned char>(c)) == 0);
        }
    }

    // Written as the daemon writes the file, the records read back the same.
    std::ostringstream out;
    for (const classes::CBlank& blank : list) {
        out << blank << '\n';
    }
    std::vector<classes::CBlank> again;
    classes::CBlank::ParseSpecification(out.str(), again);
    Check(Records(again) == read);
    return 0;
}
