// quorpel-tally: sums quorpeld's print records (journal entries with the print
// record's MESSAGE_ID) per day, kiosk and blank, from the local journal or
// from the journals that a collector gathered from many kiosks. On a
// collector each kiosk's upload reaches journal-remote from a loopback
// address that its certificate was given (the front's map), and lands in a
// file named after that address: a record counts for the kiosk of the file,
// and one whose host name or machine id is another's is flagged.
#include "classes/CJournalRecord.h"

#include <systemd/sd-journal.h>

#include <dirent.h>
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const char* const kUsage = "usage: quorpel-tally [OPTION]...\n"
                           "Sums quorpeld's print records per day, kiosk and blank.\n"
                           "\n"
                           "  --file FILE       read this journal file (may be repeated)\n"
                           "  --directory DIR   read the journal files in DIR (may be repeated)\n"
                           "  --kiosks FILE     the collector's map of certificates to addresses,\n"
                           "                    to name each kiosk by its certificate\n"
                           "  --since TIME      only prints at or after TIME\n"
                           "  --until TIME      only prints before TIME\n"
                           "                    TIME is YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\"\n"
                           "  --utc             days and times in UTC instead of local time\n"
                           "  --csv             comma-separated values instead of the table\n"
                           "  --html FILE       also write the table and a chart to FILE\n"
                           "  --sets            list the blank set records instead (applied,\n"
                           "                    refused, rolled back) per kiosk, oldest first\n"
                           "  -h, --help        show this help\n"
                           "Without --file or --directory the local journal is read.\n";

// Indexes into Totals::count and kHeadings, so a new column goes before COLUMNS and needs its
// heading at the same position. COLUMNS is the array size, and ResultColumn also returns it to
// mean that a result has no column.
enum Column {
    PRINTS,
    PAGES,
    SHEETS,
    NO_BLANK,
    REFUSED,
    NO_DEVICE,
    NO_FILE,
    WRITE_FAILED,
    READ_FAILED,
    MISMATCH,
    COLUMNS
};

// Column headings, in the order of Column.
const char* const kHeadings[COLUMNS] = {"prints",      "pages",     "sheets",  "no-blank",
                                        "refused",     "no-device", "no-file", "write-failed",
                                        "read-failed", "mismatch"};

// The zero initialiser matters: rows are created by the map's operator[] and incremented straight
// away.
struct Totals {
    unsigned long long count[COLUMNS] = {};
    void Add(const Totals& other) {
        for (int i = 0; i < COLUMNS; ++i) {
            count[i] += other.count[i];
        }
    }
};

// day, kiosk (its certificate's name or address; empty for a journal not
// uploaded through the front), machine id, host name (only under a
// certificate), blank
typedef std::tuple<std::string, std::string, std::string, std::string, std::string> Key;

// Where a record's own fields disagree with the certificate it came with.
enum Disagreement { AGREES = 0, HOSTNAME = 1, MACHINE_ID = 2 };

// The records of one boot already counted, by the time since the boot at
// which the kiosk wrote them, which the collector keeps as the kiosk sent it.
// A kiosk whose upload lost its place (a power cut before it was saved) sends
// records again; they reach the collector's file twice and are counted once.
// Read in order, a boot's records come in rising time and are kept in a plain
// list; one from before the latest (a copy, or a record of another file) is
// looked up there and among the few others that came late.
class BootRecords {
public:
    // True the first time monotonic is offered.
    bool Insert(uint64_t monotonic) {
        // pvRising stays strictly rising because only a time above its last element is appended,
        // and the binary search below depends on that. Offered 5, 9, 7, 9, 7 in turn, the list
        // takes 5 and 9, the set takes 7, and the second 9 and second 7 are turned away.
        if (pvRising.empty() || monotonic > pvRising.back()) {
            pvRising.push_back(monotonic);
            return true;
        }
        if (std::binary_search(pvRising.begin(), pvRising.end(), monotonic)) {
            return false;
        }
        // A late time is not put into the list, where it would break the order. The set's insert
        // reports whether the time is new.
        return pvLate.insert(monotonic).second;
    }

private:
    std::vector<uint64_t> pvRising;
    std::set<uint64_t> pvLate;
};

// A kiosk's address in the collector's map (nginx's map syntax: a quoted
// or bare certificate subject, the address, a semicolon) to the name in its
// certificate's subject (the CN, or the whole subject without one).
typedef std::map<std::string, std::string> KioskMap;

struct Tally {
    std::map<Key, Totals> rows;
    std::map<std::string, std::string> hostOf;
    // Kiosk and boot id (as two numbers) to its records counted so far: a
    // kiosk's copies count once, and no other certificate's can hide them.
    std::map<std::pair<std::string, std::pair<uint64_t, uint64_t>>, BootRecords> seen;
    unsigned long long records = 0;
    // Kiosks named by the map (not by a bare address), whose host name can
    // be held against their certificate's name.
    std::set<std::string> named;
};

struct Options {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::string kiosks;
    bool haveSince = false;
    bool haveUntil = false;
    unsigned long long since = 0;
    unsigned long long until = 0;
    bool utc = false;
    bool csv = false;
    std::string html;
    bool sets = false;
};

// Turns the text of --since or --until into microseconds since the epoch, read as UTC or local
// time. On false, usec keeps its old value.
bool ParseTime(const char* text, bool utc, unsigned long long& usec) {
    struct tm when = {};
    int matched = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char extra = 0;
    // The number of matched items tells the form: 3 is a date alone, which means midnight, 5 adds
    // hours and minutes, 6 adds seconds. An hour without minutes gives 4 and is refused. The last
    // %c catches text after the seconds, which gives 7 and is refused as well.
    matched = std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                          &second, &extra);
    if (matched != 3 && matched != 5 && matched != 6) {
        return false;
    }
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // With -1 mktime finds out itself whether summer time holds on that date. A 0 here would move
    // local times in summer by the length of the shift.
    when.tm_isdst = -1;
    const time_t seconds = utc ? timegm(&when) : mktime(&when);
    // The month is checked by hand because mktime and timegm accept values out of range and carry
    // them over: month 13 would silently become January of the next year.
    if (seconds == static_cast<time_t>(-1) || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    usec = static_cast<unsigned long long>(seconds) * 1000000ULL;
    return true;
}

// A time stamp in microseconds written with strftime's format, in UTC or
// local time.
std::string FormatTime(unsigned long long usec, bool utc, const char* format) {
    const time_t seconds = static_cast<time_t>(usec / 1000000ULL);
    struct tm when = {};
    if (utc) {
        gmtime_r(&seconds, &when);
    } else {
        localtime_r(&seconds, &when);
    }
    char text[32];
    std::strftime(text, sizeof text, format, &when);
    return text;
}

// The day of a time stamp in microseconds, YYYY-MM-DD.
std::string DayOf(unsigned long long usec, bool utc) {
    return FormatTime(usec, utc, "%Y-%m-%d");
}

// The value of field NAME= in data, when data is that field.
bool FieldValue(const void* data, size_t length, const char* name, size_t nameLength,
                std::string& value) {
    // data is not a null-terminated string, hence the explicit lengths. A field with nothing after
    // the equals sign has length equal to nameLength and counts as absent, so value stays empty.
    if (length <= nameLength || std::memcmp(data, name, nameLength) != 0) {
        return false;
    }
    // The value is copied because the journal library may reuse its buffer at the next call that
    // reads a field.
    value.assign(static_cast<const char*>(data) + nameLength, length - nameLength);
    return true;
}

// Text without leading digits, an empty field included, gives 0, so a record without page or sheet
// counts adds nothing to those sums.
unsigned long long Number(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Maps the word of a record's result to its column by comparing it with PrintResultWord for each
// known result. An unknown or empty word gives COLUMNS, which must not be used as an index; Read
// checks for it and skips the record.
Column ResultColumn(const std::string& result) {
    // Printed ones count in PRINTS; the others each in their own column.
    static const struct {
        classes::PrintResult result;
        Column column;
    } kResults[] = {
        {classes::PRINT_PRINTED, PRINTS},           {classes::PRINT_NO_BLANK, NO_BLANK},
        {classes::PRINT_REFUSED, REFUSED},          {classes::PRINT_DEVICE_NOT_OPENED, NO_DEVICE},
        {classes::PRINT_BLANK_NOT_OPENED, NO_FILE}, {classes::PRINT_WRITE_FAILED, WRITE_FAILED},
        {classes::PRINT_READ_FAILED, READ_FAILED}};
    for (const auto& known : kResults) {
        if (result == classes::PrintResultWord(known.result)) {
            return known.column;
        }
    }
    return COLUMNS;
}

// Adds every print record of journal, uploaded by kiosk (empty: not through
// the front), to tally; false on a read error.
bool Read(sd_journal* journal, const std::string& kiosk, const Options& options, Tally& tally) {
    const std::string match = std::string("MESSAGE_ID=") + classes::PRINT_RECORD_ID;
    if (sd_journal_add_match(journal, match.data(), match.size()) < 0) {
        return false;
    }
    if (options.haveSince) {
        sd_journal_seek_realtime_usec(journal, options.since);
    }
    static const struct {
        const char* name;
        size_t length;
    } kFields[] = {{"_MACHINE_ID=", 12},     {"_HOSTNAME=", 10},     {"QUORPEL_BLANK=", 14},
                   {"QUORPEL_RESULT=", 15},  {"QUORPEL_PAGES=", 14}, {"QUORPEL_SHEETS=", 15},
                   {"QUORPEL_CHECKSUM=", 17}};
    const size_t fieldCount = sizeof kFields / sizeof kFields[0];
    std::string values[fieldCount];
    // The boot of the record before, and its records: most records follow
    // one of their own boot.
    BootRecords* records = nullptr;
    std::pair<uint64_t, uint64_t> recordsOf;
    for (;;) {
        const int next = sd_journal_next(journal);
        if (next < 0) {
            return false;
        }
        if (next == 0) {
            return true;
        }
        uint64_t usec = 0;
        if (sd_journal_get_realtime_usec(journal, &usec) < 0) {
            continue;
        }
        if ((options.haveSince && usec < options.since) ||
            (options.haveUntil && usec >= options.until)) {
            continue;
        }
        uint64_t monotonic = 0;
        sd_id128_t boot;
        if (sd_journal_get_monotonic_usec(journal, &monotonic, &boot) >= 0) {
            std::pair<uint64_t, uint64_t> bootKey;
            std::memcpy(&bootKey.first, boot.bytes, sizeof bootKey.first);
            std::memcpy(&bootKey.second, boot.bytes + sizeof bootKey.first, sizeof bootKey.second);
            if (records == nullptr || bootKey != recordsOf) {
                records = &tally.seen[std::make_pair(kiosk, bootKey)];
                recordsOf = bootKey;
            }
            if (!records->Insert(monotonic)) {
                continue;
            }
        }
        for (std::string& value : values) {
            value.clear();
        }
        size_t found = 0;
        const void* data = nullptr;
        size_t length = 0;
        sd_journal_restart_data(journal);
        while (found < fieldCount && sd_journal_enumerate_data(journal, &data, &length) > 0) {
            for (size_t i = 0; i < fieldCount; ++i) {
                if (values[i].empty() &&
                    FieldValue(data, length, kFields[i].name, kFields[i].length, values[i])) {
                    ++found;
                    break;
                }
            }
        }
        const Column column = ResultColumn(values[3]);
        if (values[2].empty() || column == COLUMNS) {
            continue;
        }
        ++tally.records;
        Totals& row = tally.rows[Key(DayOf(usec, options.utc), kiosk, values[0],
                                     kiosk.empty() ? std::string() : values[1], values[2])];
        ++row.count[column];
        if (column == PRINTS) {
            row.count[PAGES] += Number(values[4]);
            row.count[SHEETS] += Number(values[5]);
        }
        if (values[6] == "mismatch") {
            ++row.count[MISMATCH];
        }
        if (!values[1].empty()) {
            tally.hostOf[values[0]] = values[1];
        }
    }
}

// A kiosk as shown: its host name and the start of its machine id, which
// keeps apart cloned kiosks that share a host name.
std::string KioskName(const Tally& tally, const std::string& machine) {
    // Until a record with a host name has been read for the machine, the shortened id stands
    // alone. The id in the rows stays whole, so shortening affects only what is shown.
    const auto host = tally.hostOf.find(machine);
    const std::string id = machine.substr(0, 12);
    return host == tally.hostOf.end() ? id : host->second + " " + id;
}

// The kiosk a row counts for: its certificate's, or for a journal not
// uploaded through the front, the kiosk its machine id names.
std::string KioskOf(const Tally& tally, const Key& key) {
    return std::get<1>(key).empty() ? KioskName(tally, std::get<2>(key)) : std::get<1>(key);
}

// A row's kiosk as the table shows it: under a certificate, what the
// records themselves claim as well.
std::string RowName(const Tally& tally, const Key& key) {
    if (std::get<1>(key).empty()) {
        return KioskName(tally, std::get<2>(key));
    }
    return std::get<1>(key) + ": " + std::get<3>(key) + " " + std::get<2>(key).substr(0, 12);
}

// A host name is the certificate's when it is its name or the name's first
// label (kiosk-1 for kiosk-1.fleet.example).
bool HostAgrees(const std::string& name, const std::string& host) {
    return host == name || host == name.substr(0, name.find('.'));
}

// Each named kiosk's own machine ids: those of its records whose host name
// agrees with its certificate.
std::map<std::string, std::set<std::string>> OwnMachines(const Tally& tally) {
    std::map<std::string, std::set<std::string>> own;
    for (const auto& row : tally.rows) {
        const std::string& kiosk = std::get<1>(row.first);
        if (tally.named.count(kiosk) != 0 && HostAgrees(kiosk, std::get<3>(row.first))) {
            own[kiosk].insert(std::get<2>(row.first));
        }
    }
    return own;
}

// What a row's records claim against their certificate: a host name that is
// not the certificate's, a machine id that is another kiosk's own.
int DisagreementOf(const Tally& tally, const std::map<std::string, std::set<std::string>>& own,
                   const Key& key) {
    const std::string& kiosk = std::get<1>(key);
    if (kiosk.empty()) {
        return AGREES;
    }
    int found = AGREES;
    if (tally.named.count(kiosk) != 0 && !HostAgrees(kiosk, std::get<3>(key))) {
        found |= HOSTNAME;
    }
    for (const auto& other : own) {
        if (other.first != kiosk && other.second.count(std::get<2>(key)) != 0) {
            found |= MACHINE_ID;
        }
    }
    return found;
}

std::string DisagreementWord(int disagreement) {
    static const char* const kWords[] = {"", "hostname", "machine-id", "hostname+machine-id"};
    return kWords[disagreement & 3];
}

// The records of a row: each falls in one result column.
unsigned long long RecordsOf(const Totals& totals) {
    unsigned long long records = 0;
    for (const Column column :
         {PRINTS, NO_BLANK, REFUSED, NO_DEVICE, NO_FILE, WRITE_FAILED, READ_FAILED}) {
        records += totals.count[column];
    }
    return records;
}

// Adds up the rows column by column for the total line of each output form. An empty tally gives
// zeros.
Totals Sum(const Tally& tally) {
    Totals total;
    for (const auto& row : tally.rows) {
        total.Add(row.second);
    }
    return total;
}

void PrintTable(const Tally& tally) {
    const auto own = OwnMachines(tally);
    size_t kioskWidth = 5;
    size_t blankWidth = 5;
    for (const auto& row : tally.rows) {
        kioskWidth = std::max(kioskWidth, RowName(tally, row.first).size());
        blankWidth = std::max(blankWidth, std::get<4>(row.first).size());
    }
    const int kw = static_cast<int>(kioskWidth);
    const int bw = static_cast<int>(blankWidth);
    std::printf("%-10s  %-*s  %-*s", "day", kw, "kiosk", bw, "blank");
    for (const char* heading : kHeadings) {
        std::printf(" %*s", static_cast<int>(std::strlen(heading)), heading);
    }
    std::printf(" disagrees\n");
    const auto line = [&](const std::string& day, const std::string& kiosk,
                          const std::string& blank, const Totals& totals,
                          const std::string& disagrees) {
        std::printf("%-10s  %-*s  %-*s", day.c_str(), kw, kiosk.c_str(), bw, blank.c_str());
        for (int i = 0; i < COLUMNS; ++i) {
            std::printf(" %*llu", static_cast<int>(std::strlen(kHeadings[i])), totals.count[i]);
        }
        std::printf("%s%s\n", disagrees.empty() ? "" : " ", disagrees.c_str());
    };
    for (const auto& row : tally.rows) {
        const std::string word = DisagreementWord(DisagreementOf(tally, own, row.first));
        line(std::get<0>(row.first), RowName(tally, row.first), std::get<4>(row.first), row.second,
             word.empty() ? "-" : word);
    }
    line("total", "", "", Sum(tally), "");
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled, as CSV readers expect: the text a,"b" is written as
        // "a,""b""" with its outer quotes.
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

void PrintCsv(const Tally& tally) {
    const auto own = OwnMachines(tally);
    std::printf("day,kiosk,machine_id,hostname,blank");
    for (const char* heading : kHeadings) {
        std::printf(",%s", heading);
    }
    std::printf(",disagrees\n");
    const auto line = [](const std::string& day, const std::string& kiosk,
                         const std::string& machine, const std::string& host,
                         const std::string& blank, const Totals& totals,
                         const std::string& disagrees) {
        std::printf("%s,%s,%s,%s,%s", CsvField(day).c_str(), CsvField(kiosk).c_str(),
                    CsvField(machine).c_str(), CsvField(host).c_str(), CsvField(blank).c_str());
        for (const unsigned long long count : totals.count) {
            std::printf(",%llu", count);
        }
        std::printf(",%s\n", disagrees.c_str());
    };
    for (const auto& row : tally.rows) {
        std::string host = std::get<3>(row.first);
        if (std::get<1>(row.first).empty()) {
            const auto found = tally.hostOf.find(std::get<2>(row.first));
            host = found == tally.hostOf.end() ? std::string() : found->second;
        }
        line(std::get<0>(row.first), std::get<1>(row.first), std::get<2>(row.first), host,
             std::get<4>(row.first), row.second,
             DisagreementWord(DisagreementOf(tally, own, row.first)));
    }
    line("total", "", "", "", "", Sum(tally), "");
}

// Makes text fit for element content and for attributes in double quotes. The result is built in a
// separate string in one pass, so the ampersand of an inserted entity is not escaped again. Bytes
// of multi-byte characters pass through unchanged.
std::string Escape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The kiosks of tally as shown, in order.
std::vector<std::string> KiosksByName(const Tally& tally) {
    std::set<std::string> kiosks;
    for (const auto& row : tally.rows) {
        kiosks.insert(KioskOf(tally, row.first));
    }
    return std::vector<std::string>(kiosks.begin(), kiosks.end());
}

// One line per kiosk, over the whole time read: its prints, pages and
// sheets, its failures (the printer or the blank did not open, a write or a
// read failed), its checksum mismatches and the records that disagree with
// its certificate, if any.
void WriteKioskLines(std::ostream& out, const Tally& tally) {
    const auto own = OwnMachines(tally);
    std::map<std::string, Totals> sums;
    std::map<std::string, unsigned long long> disagreeing;
    for (const auto& row : tally.rows) {
        sums[KioskOf(tally, row.first)].Add(row.second);
        if (DisagreementOf(tally, own, row.first) != AGREES) {
            disagreeing[KioskOf(tally, row.first)] += RecordsOf(row.second);
        }
    }
    out << "<h2>Kiosks</h2>\n<ul class=\"kiosks\">\n";
    for (const std::string& kiosk : KiosksByName(tally)) {
        const Totals& sum = sums[kiosk];
        const unsigned long long failures = sum.count[NO_DEVICE] + sum.count[NO_FILE] +
                                            sum.count[WRITE_FAILED] + sum.count[READ_FAILED];
        out << "<li class=\"kiosk\"><b>" << Escape(kiosk) << "</b>: " << sum.count[PRINTS]
            << " prints, " << sum.count[PAGES] << " pages, " << sum.count[SHEETS] << " sheets, "
            << failures << " failures, " << sum.count[MISMATCH] << " mismatches";
        if (disagreeing[kiosk] != 0) {
            out << ", " << disagreeing[kiosk] << " records that disagree with its certificate";
        }
        out << "</li>\n";
    }
    out << "</ul>\n";
}

// A bar chart of the pages printed per day, one bar per kiosk, as inline SVG.
void WriteChart(std::ostream& out, const Tally& tally) {
    std::map<std::string, std::map<std::string, unsigned long long>> pages;
    const std::vector<std::string> kiosks = KiosksByName(tally);
    unsigned long long most = 1;
    for (const auto& row : tally.rows) {
        unsigned long long& sum = pages[std::get<0>(row.first)][KioskOf(tally, row.first)];
        sum += row.second.count[PAGES];
        most = std::max(most, sum);
    }
    static const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                           "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};
    const int bar = 14;
    const int gap = 10;
    const int chartHeight = 200;
    const int top = 20;
    const int left = 50;
    // A day's group is wide enough for its date under it (10 px type), the
    // chart for the longest name in the legend.
    const int groupWidth = std::max(static_cast<int>(kiosks.size()) * bar + gap, 70);
    size_t longestName = 0;
    for (const std::string& kiosk : kiosks) {
        longestName = std::max(longestName, kiosk.size());
    }
    const int width = std::max(left + static_cast<int>(pages.size()) * groupWidth + gap,
                               left + 18 + static_cast<int>(longestName) * 10);
    const int legendTop = top + chartHeight + 40;
    const int height = legendTop + static_cast<int>(kiosks.size()) * 18 + 10;
    out << "<h2>Pages per day</h2>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
        << "\" height=\"" << height << "\" role=\"img\">\n";
    out << "<line x1=\"" << left << "\" y1=\"" << top + chartHeight << "\" x2=\"" << width
        << "\" y2=\"" << top + chartHeight << "\" stroke=\"#000\"/>\n";
    out << "<text x=\"" << left - 4 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">" << most
        << "</text>\n";
    int x = left + gap;
    for (const auto& day : pages) {
        int k = 0;
        for (const std::string& kiosk : kiosks) {
            const auto found = day.second.find(kiosk);
            const unsigned long long value = found == day.second.end() ? 0 : found->second;
            const int h = static_cast<int>(value * chartHeight / most);
            out << "<rect x=\"" << x + k * bar << "\" y=\"" << top + chartHeight - h
                << "\" width=\"" << bar - 2 << "\" height=\"" << h << "\" fill=\""
                << kColours[k % 8] << "\"><title>" << Escape(day.first) << " " << Escape(kiosk)
                << ": " << value << " pages</title></rect>\n";
            ++k;
        }
        out << "<text x=\"" << x << "\" y=\"" << top + chartHeight + 16 << "\" font-size=\"10\">"
            << Escape(day.first) << "</text>\n";
        x += groupWidth;
    }
    int k = 0;
    for (const std::string& kiosk : kiosks) {
        const int y = legendTop + k * 18;
        out << "<rect x=\"" << left << "\" y=\"" << y << "\" width=\"12\" height=\"12\" fill=\""
            << kColours[k % 8] << "\"/><text x=\"" << left + 18 << "\" y=\"" << y + 11 << "\">"
            << Escape(kiosk) << "</text>\n";
        ++k;
    }
    out << "</svg>\n";
}

// The detail: one row per day, kiosk and blank, and the totals; a row whose
// records disagree with their certificate is marked.
void WriteTable(std::ostream& out, const Tally& tally) {
    const auto own = OwnMachines(tally);
    out << "<h2>Prints per day, kiosk and blank</h2>\n<table>\n<tr>"
           "<th>day</th><th>kiosk</th><th>blank</th>";
    for (const char* heading : kHeadings) {
        out << "<th>" << heading << "</th>";
    }
    out << "<th>disagrees</th></tr>\n";
    const auto line = [&](const std::string& day, const std::string& kiosk,
                          const std::string& blank, const Totals& totals,
                          const std::string& disagrees) {
        out << (disagrees.empty() ? "<tr>" : "<tr class=\"disagrees\">") << "<td>" << Escape(day)
            << "</td><td>" << Escape(kiosk) << "</td><td>" << Escape(blank) << "</td>";
        for (const unsigned long long count : totals.count) {
            out << "<td class=\"n\">" << count << "</td>";
        }
        out << "<td>" << disagrees << "</td></tr>\n";
    };
    for (const auto& row : tally.rows) {
        line(std::get<0>(row.first), RowName(tally, row.first), std::get<4>(row.first), row.second,
             DisagreementWord(DisagreementOf(tally, own, row.first)));
    }
    line("total", "", "", Sum(tally), "");
    out << "</table>\n";
}

// One page: a line per kiosk, the chart, then the table. Nothing in it is
// fetched or run.
bool WriteHtml(const Tally& tally, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        return false;
    }
    out << "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
           "<meta charset=\"utf-8\"/>\n<title>quorpeld prints</title>\n"
           "<style>table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 6px}"
           "td.n{text-align:right}tr.disagrees{background:#fdd}</style>\n</"
           "head>\n<body>\n<h1>Prints</h1>\n";
    WriteKioskLines(out, tally);
    WriteChart(out, tally);
    WriteTable(out, tally);
    out << "</body>\n</html>\n";
    out.close();
    return static_cast<bool>(out);
}

// One blank set record of quorpel-blankset.
struct SetRecord {
    std::string machine;
    std::uint64_t usec = 0;
    std::string host;
    std::string result;
    std::string name;
    std::string version;
    std::string blanks;
    std::string reason;
    bool operator<(const SetRecord& other) const {
        return std::tie(machine, usec) < std::tie(other.machine, other.usec);
    }
};

// Adds every blank set record of journal to records; false on a read error.
bool ReadSetRecords(sd_journal* journal, const Options& options, std::vector<SetRecord>& records) {
    const std::string match = std::string("MESSAGE_ID=") + classes::BLANK_SET_RECORD_ID;
    if (sd_journal_add_match(journal, match.data(), match.size()) < 0) {
        return false;
    }
    for (;;) {
        const int next = sd_journal_next(journal);
        if (next < 0) {
            return false;
        }
        if (next == 0) {
            return true;
        }
        SetRecord record;
        if (sd_journal_get_realtime_usec(journal, &record.usec) < 0 ||
            (options.haveSince && record.usec < options.since) ||
            (options.haveUntil && record.usec >= options.until)) {
            continue;
        }
        const struct {
            const char* name;
            std::string* value;
        } fields[] = {
            {"_MACHINE_ID=", &record.machine},         {"_HOSTNAME=", &record.host},
            {"QUORPEL_SET_RESULT=", &record.result},   {"QUORPEL_SET_NAME=", &record.name},
            {"QUORPEL_SET_VERSION=", &record.version}, {"QUORPEL_SET_BLANKS=", &record.blanks},
            {"QUORPEL_SET_REASON=", &record.reason}};
        const void* data = nullptr;
        size_t length = 0;
        sd_journal_restart_data(journal);
        while (sd_journal_enumerate_data(journal, &data, &length) > 0) {
            for (const auto& field : fields) {
                FieldValue(data, length, field.name, std::strlen(field.name), *field.value);
            }
        }
        records.push_back(record);
    }
}

// A time stamp in microseconds to the second.
std::string TimeOf(unsigned long long usec, bool utc) {
    return FormatTime(usec, utc, "%Y-%m-%d %H:%M:%S");
}

// quorpel-tally --sets: per kiosk, its set records oldest first; the last
// applied or rolled-back one is the set it serves.
void PrintSetRecords(std::vector<SetRecord> records, const Options& options) {
    std::sort(records.begin(), records.end());
    if (options.csv) {
        std::printf("time,machine_id,hostname,result,set,version,blanks,reason\n");
        for (const SetRecord& r : records) {
            std::printf("%s,%s,%s,%s,%s,%s,%s,%s\n", CsvField(TimeOf(r.usec, options.utc)).c_str(),
                        CsvField(r.machine).c_str(), CsvField(r.host).c_str(),
                        CsvField(r.result).c_str(), CsvField(r.name).c_str(),
                        CsvField(r.version).c_str(), CsvField(r.blanks).c_str(),
                        CsvField(r.reason).c_str());
        }
        return;
    }
    size_t kioskWidth = 5;
    for (const SetRecord& r : records) {
        kioskWidth = std::max(kioskWidth, (r.host + " " + r.machine.substr(0, 12)).size());
    }
    const int kw = static_cast<int>(kioskWidth);
    std::printf("%-19s  %-*s  %-11s  %-20s  %-12s  %6s\n", "time", kw, "kiosk", "result", "set",
                "version", "blanks");
    for (const SetRecord& r : records) {
        std::printf(
            "%-19s  %-*s  %-11s  %-20s  %-12s  %6s%s%s\n", TimeOf(r.usec, options.utc).c_str(), kw,
            (r.host + " " + r.machine.substr(0, 12)).c_str(), r.result.c_str(), r.name.c_str(),
            r.version.c_str(), r.blanks.c_str(), r.reason.empty() ? "" : "  ", r.reason.c_str());
    }
}

// An opened journal and the kiosk whose certificate uploaded it (empty: a
// journal not uploaded through the front).
struct Journal {
    sd_journal* journal;
    std::string kiosk;
};

// Reads the collector's map; false when it cannot be read or a line is not
// "SUBJECT ADDRESS;".
bool ReadKioskMap(const std::string& path, KioskMap& kiosks) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t comment = line.find('#');
        if (comment != std::string::npos) {
            line.resize(comment);
        }
        std::string subject;
        std::string address;
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            continue;
        }
        size_t end = 0;
        if (line[start] == '"') {
            end = line.find('"', start + 1);
            if (end == std::string::npos) {
                return false;
            }
            subject = line.substr(start + 1, end - start - 1);
            ++end;
        } else {
            end = line.find_first_of(" \t", start);
            subject = line.substr(start, end == std::string::npos ? end : end - start);
        }
        char rest[64] = {};
        char extra = 0;
        if (end == std::string::npos || line.size() - end >= sizeof rest ||
            std::sscanf(line.c_str() + end, " %63[0-9.] ; %c", rest, &extra) != 1) {
            return false;
        }
        address = rest;
        const size_t cn = subject.find("CN=");
        if (cn != std::string::npos && (cn == 0 || subject[cn - 1] == ',')) {
            subject = subject.substr(cn + 3, subject.find(',', cn) - cn - 3);
        }
        kiosks[address] = subject;
    }
    return true;
}

// The address that names a file journal-remote wrote for a kiosk of the
// front (remote-127.A.B.C.journal, rotated remote-127.A.B.C@....journal and
// its ~ form): a loopback address other than 127.0.0.1, or empty.
std::string KioskAddressOf(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    static const std::string kPrefix = "remote-";
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::string();
    }
    const size_t at = name.find('@');
    const size_t end = at != std::string::npos ? at : name.rfind(".journal");
    const std::string address = name.substr(kPrefix.size(), end - kPrefix.size());
    const std::string rest = end == std::string::npos ? std::string() : name.substr(end);
    unsigned parts[4] = {};
    int used = 0;
    if ((rest[0] != '@' && rest != ".journal" && rest != ".journal~") ||
        address.find_first_not_of("0123456789.") != std::string::npos ||
        std::sscanf(address.c_str(), "%3u.%3u.%3u.%3u%n", &parts[0], &parts[1], &parts[2],
                    &parts[3], &used) != 4 ||
        used != static_cast<int>(address.size()) || parts[0] != 127 || parts[1] > 255 ||
        parts[2] > 255 || parts[3] > 255 || (parts[1] == 0 && parts[2] == 0 && parts[3] == 1)) {
        return std::string();
    }
    return address;
}

// The journal files of a collector's directory, or none when it holds no
// file of a kiosk of the front (then it is read as a journal directory).
std::vector<std::string> CollectorFiles(const std::string& directory) {
    std::vector<std::string> files;
    bool kiosks = false;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return files;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t suffix = name.rfind(".journal");
        if (suffix == std::string::npos ||
            (name.compare(suffix, std::string::npos, ".journal") != 0 &&
             name.compare(suffix, std::string::npos, ".journal~") != 0)) {
            continue;
        }
        files.push_back(directory + "/" + name);
        kiosks = kiosks || !KioskAddressOf(name).empty();
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return kiosks ? files : std::vector<std::string>();
}

// Reads every journal with read while all goes well (opened: they all
// opened), and closes them all; false, said on standard error, when any
// could not be read.
template <typename Reader>
bool ReadAndClose(const std::vector<Journal>& journals, bool opened, Reader read) {
    for (const Journal& each : journals) {
        if (opened && !read(each)) {
            std::fprintf(stderr, "quorpel-tally: the journal could not be read\n");
            opened = false;
        }
        sd_journal_close(each.journal);
    }
    return opened;
}

// quorpel-tally --sets: reads and closes journals; the exit status.
int ListSets(const std::vector<Journal>& journals, const Options& options, bool opened) {
    std::vector<SetRecord> records;
    if (!ReadAndClose(journals, opened, [&](const Journal& journal) {
            return ReadSetRecords(journal.journal, options, records);
        })) {
        return 1;
    }
    PrintSetRecords(records, options);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    static const struct option kOptions[] = {{"file", required_argument, nullptr, 'f'},
                                             {"directory", required_argument, nullptr, 'D'},
                                             {"kiosks", required_argument, nullptr, 'k'},
                                             {"since", required_argument, nullptr, 'S'},
                                             {"until", required_argument, nullptr, 'U'},
                                             {"utc", no_argument, nullptr, 'u'},
                                             {"csv", no_argument, nullptr, 'c'},
                                             {"html", required_argument, nullptr, 'H'},
                                             {"sets", no_argument, nullptr, 's'},
                                             {"help", no_argument, nullptr, 'h'},
                                             {nullptr, 0, nullptr, 0}};
    int option = 0;
    std::vector<std::pair<int, const char*>> times;
    while ((option = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
        switch (option) {
        case 'f':
            options.files.push_back(optarg);
            break;
        case 'D':
            options.directories.push_back(optarg);
            break;
        case 'k':
            options.kiosks = optarg;
            break;
        case 'S':
        case 'U':
            times.emplace_back(option, optarg);
            break;
        case 'u':
            options.utc = true;
            break;
        case 'c':
            options.csv = true;
            break;
        case 'H':
            options.html = optarg;
            break;
        case 's':
            options.sets = true;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return 0;
        default:
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (optind != argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Times are read once --utc is known, wherever it stands.
    for (const auto& time : times) {
        unsigned long long& usec = time.first == 'S' ? options.since : options.until;
        if (!ParseTime(time.second, options.utc, usec)) {
            std::fprintf(stderr, "quorpel-tally: cannot read the time \"%s\"\n", time.second);
            return 2;
        }
        (time.first == 'S' ? options.haveSince : options.haveUntil) = true;
    }

    KioskMap kiosks;
    if (!options.kiosks.empty() && !ReadKioskMap(options.kiosks, kiosks)) {
        std::fprintf(stderr, "quorpel-tally: cannot read the map %s\n", options.kiosks.c_str());
        return 1;
    }
    // One journal per kiosk of the front (its files, by the address in
    // their names), one for all other --file and one per other --directory;
    // the local one when neither is given.
    std::map<std::string, std::vector<std::string>> filesOf;
    for (const std::string& file : options.files) {
        filesOf[KioskAddressOf(file)].push_back(file);
    }
    std::vector<std::string> directories;
    for (const std::string& directory : options.directories) {
        const std::vector<std::string> files = CollectorFiles(directory);
        for (const std::string& file : files) {
            filesOf[KioskAddressOf(file)].push_back(file);
        }
        if (files.empty()) {
            directories.push_back(directory);
        }
    }
    Tally tally;
    std::vector<Journal> journals;
    bool opened = true;
    // Keeps journal of kiosk when result tells that it opened.
    const auto keep = [&](int result, sd_journal* journal, const std::string& kiosk,
                          const std::string& what) {
        if (result < 0) {
            std::fprintf(stderr, "quorpel-tally: cannot open %s: %s\n", what.c_str(),
                         std::strerror(-result));
            opened = false;
            return;
        }
        journals.push_back(Journal{journal, kiosk});
    };
    sd_journal* journal = nullptr;
    for (const auto& files : filesOf) {
        std::vector<const char*> paths;
        for (const std::string& file : files.second) {
            paths.push_back(file.c_str());
        }
        paths.push_back(nullptr);
        std::string kiosk = files.first;
        const auto named = kiosks.find(kiosk);
        if (named != kiosks.end()) {
            kiosk = named->second;
            tally.named.insert(kiosk);
        }
        const int result = sd_journal_open_files(&journal, paths.data(), 0);
        keep(result, journal, kiosk, "the journal files");
    }
    for (const std::string& directory : directories) {
        const int result = sd_journal_open_directory(&journal, directory.c_str(), 0);
        keep(result, journal, std::string(), directory);
    }
    if (options.files.empty() && options.directories.empty()) {
        const int result = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY);
        keep(result, journal, std::string(), "the local journal");
    }
    if (options.sets) {
        return ListSets(journals, options, opened);
    }
    if (!ReadAndClose(journals, opened, [&](const Journal& each) {
            return Read(each.journal, each.kiosk, options, tally);
        })) {
        return 1;
    }
    if (options.csv) {
        PrintCsv(tally);
    } else {
        PrintTable(tally);
    }
    if (!options.html.empty() && !WriteHtml(tally, options.html)) {
        std::fprintf(stderr, "quorpel-tally: cannot write %s\n", options.html.c_str());
        return 1;
    }
    return 0;
}
