#include "SetAnalysis.h"

#include "BlankExplain.h"
#include "SetName.h"
#include "classes/Constants.h"
#include "pcl6/Disassemble.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace blankset {

namespace {

// blankinfo --explain's words for a refused blank, on one line.
std::string RefusalWords(const std::string& name, const blankinfo::CExplanation& explanation) {
    std::string words =
        name + ": refused: error " + std::to_string(explanation.code) + ": " + explanation.message;
    if (explanation.offset >= 0) {
        char offset[64];
        std::snprintf(offset, sizeof offset, " at offset %lld (0x%llX)",
                      static_cast<long long>(explanation.offset),
                      static_cast<unsigned long long>(explanation.offset));
        words += offset;
    }
    if (!explanation.what.empty()) {
        words += ": " + explanation.what;
    }
    return words;
}

// The entries of directory, sorted; false with errno's words in error when it
// cannot be read.
bool ListEntries(const std::string& directory, std::vector<std::string>& entries,
                 std::string& error) {
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(directory.c_str()), ::closedir);
    if (!stream) {
        error = directory + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    while (const struct dirent* entry = ::readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back(name);
        }
    }
    if (errno != 0) {
        error = directory + ": " + std::strerror(errno);
        return false;
    }
    std::sort(entries.begin(), entries.end());
    return true;
}

} // namespace

CSetReport AnalyseSet(const std::string& directory) {
    CSetReport report;
    std::vector<std::string> entries;
    std::string error;
    if (!ListEntries(directory, entries, error)) {
        report.problems.push_back(error);
        return report;
    }
    pcl6::BeginDisassemble();
    for (const std::string& name : entries) {
        const std::string path = directory + "/" + name;
        struct stat status;
        const bool regular = ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        if (name == SPECIFICATION_FILE && regular) {
            report.hasSpecification = true;
            continue;
        }
        if (!IsBlankName(name) || !regular) {
            report.problems.push_back(name + ": not a blank (a set holds only regular files " +
                                      "blank_NNN.prn and " + SPECIFICATION_FILE + ")");
            continue;
        }
        const blankinfo::CExplanation explanation = blankinfo::ExplainBlank(path);
        if (!explanation.accepted) {
            report.problems.push_back(RefusalWords(name, explanation));
            continue;
        }
        if (explanation.pages == 0) {
            report.problems.push_back(name + ": refused: it has no pages");
            continue;
        }
        for (const std::string& warning : explanation.warnings) {
            report.warnings.push_back(name + ": WARNING: " + warning);
        }
        classes::CBlank blank(name);
        blank.SetPages(explanation.pages);
        blank.SetSheets(explanation.sheets);
        unsigned int crc = 0;
        if (!blank.CRC(directory, &crc)) {
            report.problems.push_back(name + ": cannot be read for its checksum");
            continue;
        }
        report.blanks.push_back(blank);
    }
    pcl6::EndDisassemble();
    return report;
}

CSetReport CheckSet(const std::string& directory) {
    CSetReport report = AnalyseSet(directory);
    std::vector<classes::CBlank> records;
    if (!report.hasSpecification ||
        !classes::CBlank::ReadSpecificationFile(directory + "/" + SPECIFICATION_FILE, records)) {
        report.problems.push_back(SPECIFICATION_FILE + ": missing or empty");
        return report;
    }
    std::map<std::string, classes::CBlank> shipped;
    for (const classes::CBlank& record : records) {
        if (!shipped.emplace(record.GetName(), record).second) {
            report.problems.push_back(SPECIFICATION_FILE + ": " + record.GetName() +
                                      " is recorded twice");
        }
    }
    for (const classes::CBlank& blank : report.blanks) {
        const auto record = shipped.find(blank.GetName());
        if (record == shipped.end()) {
            report.problems.push_back(blank.GetName() + ": not recorded in " + SPECIFICATION_FILE);
            continue;
        }
        unsigned int analysed = 0;
        unsigned int recorded = 0;
        blank.GetCrc(analysed);
        record->second.GetCrc(recorded);
        if (analysed != recorded || blank.GetPages() != record->second.GetPages() ||
            blank.GetSheets() != record->second.GetSheets()) {
            char words[160];
            std::snprintf(words, sizeof words,
                          ": the analyser counts %u pages, %u sheets (checksum %u) where %s "
                          "records %u pages, %u sheets (checksum %u)",
                          blank.GetPages(), blank.GetSheets(), analysed, SPECIFICATION_FILE.c_str(),
                          record->second.GetPages(), record->second.GetSheets(), recorded);
            report.problems.push_back(blank.GetName() + words);
        }
        shipped.erase(record);
    }
    for (const auto& left : shipped) {
        // A record of a refused blank is named by that blank's problem already.
        const bool named = std::any_of(
            report.problems.begin(), report.problems.end(), [&left](const std::string& problem) {
                return problem.compare(0, left.first.size() + 1, left.first + ":") == 0;
            });
        if (!named) {
            report.problems.push_back(left.first + ": recorded in " + SPECIFICATION_FILE +
                                      " but not in the set");
        }
    }
    return report;
}

} // namespace blankset
