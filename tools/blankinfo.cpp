// blankinfo: what the daemon makes of blanks, for operators preparing a
// storage medium on a workstation.
//
//   blankinfo FILE...             analyse each file: size, pages and sheets
//   blankinfo --dir DIR [--write] the blank table of a blank directory; with
//                                 --write also its blanksInfo.txt
//   blankinfo --explain FILE...   where and why a blank is refused, and the
//   blankinfo --dir DIR --explain counts the printer will not match
#include "BlankExplain.h"
#include "classes/CBlank.h"
#include "classes/CBlankSources.h"
#include "classes/Constants.h"
#include "pcl6/Disassemble.h"
#include "sys/CLog.h"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The stream is the caller's choice: standard output when help was asked for, standard error when
// the command line was wrong.
void PrintUsage(std::FILE* stream) {
    std::fputs("Usage: blankinfo FILE...\n"
               "       blankinfo --dir DIR [--write]\n"
               "       blankinfo --explain FILE...\n"
               "       blankinfo --dir DIR --explain\n"
               "\n"
               "  FILE...          Analyse each blank as quorpeld does; print its size, pages\n"
               "                   and sheets, or the analyser's error code and message.\n"
               "  -d, --dir DIR    Print the blank table quorpeld builds for the blank\n"
               "                   directory DIR: name, checksum, pages, sheets, and whether\n"
               "                   the blank is analysed or cached in blanksInfo.txt.\n"
               "                   DIR is left unchanged.\n"
               "  -w, --write      With --dir: also write DIR/blanksInfo.txt (when it is not\n"
               "                   up to date), so quorpeld starts without analysing.\n"
               "  -e, --explain    For a refused blank: the error, its offset, the bytes\n"
               "                   around it and what stands there. For an accepted blank:\n"
               "                   pages, sheets and a WARNING for each count the printer\n"
               "                   will not match (duplex asked in the stream without the\n"
               "                   PJL duplex line, copies) or the controller cannot read\n"
               "                   (more than 255). With --dir: one table of the blanks and\n"
               "                   a summary line.\n"
               "  -h, --help       Show this text.\n"
               "\n"
               "Warnings and errors (bad blank names, failed analyses, more than 255 pages or\n"
               "sheets, which the controller reads as their low byte) go to standard error.\n"
               "Exit status: 0 on success; 1 when a file cannot be analysed (with --explain:\n"
               "a blank is refused), the directory cannot be read, a blank has no pages or\n"
               "blanksInfo.txt cannot be written; 2 on a usage error.\n",
               stream);
}

// Analyses the files one after another between a single BeginDisassemble and EndDisassemble. A
// file that fails sets the status but does not stop the loop, and there is no return inside it, so
// EndDisassemble is reached in each case.
int AnalyseFiles(const std::vector<std::string>& files) {
    int status = 0;
    pcl6::BeginDisassemble();
    for (const std::string& file : files) {
        std::pair<std::uint32_t, std::uint32_t> counts(0, 0);
        // CountPages takes no file name: it reports on the job that Disassemble has just gone
        // through, so the two must stay together and in this order. When Disassemble fails, ||
        // skips CountPages, and gLastError is read before any other file is analysed.
        if (!pcl6::Disassemble(file.c_str(), nullptr, nullptr) || !pcl6::CountPages(counts)) {
            const int code = pcl6::gLastError;
            std::printf("%s: error %d: %s\n", file.c_str(), code, pcl6::GetErrorMessage(code));
            status = 1;
            continue;
        }
        // With the error_code form a file that vanishes after its analysis does not throw; its
        // size is then printed as 0 and the status stays as it is.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        std::printf("%s: %llu bytes, %s, %s\n", file.c_str(),
                    error ? 0ULL : static_cast<unsigned long long>(size),
                    classes::CountText(counts.first, "page").c_str(),
                    classes::CountText(counts.second, "sheet").c_str());
        // An empty text means that both counts can be read by the controller. Otherwise the
        // warning goes to standard error, keeping one line for each file on standard output, and
        // the status is not raised.
        const std::string beyond = classes::CountLimitWarning(counts.first, counts.second);
        if (!beyond.empty()) {
            std::fprintf(stderr, "blankinfo: %s: WARNING: %s\n", file.c_str(), beyond.c_str());
        }
    }
    pcl6::EndDisassemble();
    return status;
}

// Prints the table of a directory after a single Survey. Returns 1 when the directory cannot be
// used, a blank has no pages, or a requested blanksInfo.txt is not up to date; the table is still
// printed in the last two cases. A directory without blanks gives the header alone.
int ShowDirectory(const std::string& directory, bool write) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        std::fprintf(stderr, "blankinfo: %s is not a readable directory\n", directory.c_str());
        return 1;
    }
    classes::CBlankSources sources;
    // Runs parallel to GetBlanks(): analysed[i] belongs to blank i, so neither may be sorted or
    // filtered without the other.
    std::vector<bool> analysed;
    // Starts as false, so the file counts as not written unless Survey says otherwise.
    bool current = false;
    sources.Survey(directory, write, analysed, &current);

    int status = 0;
    // Uses the same widths as the rows below; change both together. Ten places hold the largest
    // 32-bit checksum, 4294967295.
    std::printf("%-14s %10s %6s %6s %s\n", "name", "checksum", "pages", "sheets", "source");
    for (size_t i = 0; i < sources.GetBlanks().size(); ++i) {
        classes::CBlank blank = sources.GetBlanks()[i];
        // The row shows 0 if CRC stores no value.
        unsigned int crc = 0;
        blank.CRC(directory, &crc);
        std::printf("%-14s %10u %6u %6u %s\n", blank.GetName().c_str(), crc, blank.GetPages(),
                    blank.GetSheets(), analysed[i] ? "analysed" : "cached");
        // Such a blank keeps its row, and the rest of the table still follows.
        if (blank.GetPages() == 0) {
            status = 1;
        }
    }
    // Without --write an outdated or absent blanksInfo.txt is no failure, so current counts only
    // when writing was asked for.
    if (write && !current) {
        std::fprintf(stderr, "blankinfo: %s/%s has not been written\n", directory.c_str(),
                     SPECIFICATION_FILE.c_str());
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Only warnings and errors of the blank classes, and only on standard
    // error: standard output carries the table.
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_WARNING);
    log->SetLogConsole(1024);

    // Long options return the letter of their short form, so the switch below serves both.
    // getopt_long finds the end of the table by the entry of zeros.
    static const struct option options[] = {{"dir", required_argument, nullptr, 'd'},
                                            {"write", no_argument, nullptr, 'w'},
                                            {"explain", no_argument, nullptr, 'e'},
                                            {"help", no_argument, nullptr, 'h'},
                                            {nullptr, 0, nullptr, 0}};
    std::string directory;
    // Kept apart from the text so that --dir '' is seen as given and refused, not taken for a
    // missing option.
    bool haveDirectory = false;
    bool write = false;
    bool explain = false;
    for (;;) {
        const int option = getopt_long(argc, argv, "d:weh", options, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
        case 'd':
            directory = optarg;
            haveDirectory = true;
            break;
        case 'w':
            write = true;
            break;
        case 'e':
            explain = true;
            break;
        // Help ends the program at once, whatever options stand before or after it, except that a
        // wrong option in front of it is met first.
        case 'h':
            PrintUsage(stdout);
            return 0;
        // getopt_long returns '?' for an unknown option and for --dir without its argument.
        default:
            PrintUsage(stderr);
            return 2;
        }
    }
    std::vector<std::string> files(argv + optind, argv + argc);
    // Exactly one of a directory and a list of files must be given. With neither, haveDirectory is
    // false and files.empty() true, so they differ and the usage is shown; with both, true and
    // false differ as well. --write needs a directory and cannot be joined with --explain.
    if (haveDirectory != files.empty() || (write && !haveDirectory) ||
        (haveDirectory && directory.empty()) || (write && explain)) {
        PrintUsage(stderr);
        return 2;
    }
    // Comes before the plain modes, since --explain works with either a directory or files.
    if (explain) {
        return haveDirectory ? blankinfo::ExplainDirectory(directory)
                             : blankinfo::ExplainFiles(files);
    }
    return haveDirectory ? ShowDirectory(directory, write) : AnalyseFiles(files);
}
