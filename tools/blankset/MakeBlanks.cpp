#include "MakeBlanks.h"
#include "sys/TemporaryFile.h"

#include "BlankExplain.h"
#include "GhostscriptRun.h"
#include "classes/CBlank.h"
#include "pcl6/Disassemble.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace blankset {

namespace {

// The files of a document's work directory, which Ghostscript is given by
// these names only (a path of the publisher's could hold a "%" or a ":",
// which Ghostscript reads as its own syntax).
const char* const DOCUMENT = "document";         // a link to the document
const char* const DOCUMENT_PDF = "document.pdf"; // a PostScript document made PDF
const char* const MADE = "made.prn";             // the PCL XL device's output
const char* const DUPLEX_BLANK = "duplex.prn";   // it with the PJL duplex line
const char* const PAGES_MARK = "quorpel-blankset pages: ";
const char* const DUPLEX_LINE = "@PJL SET DUPLEX=ON";

// Ghostscript's paper size names (its gs_statd.ps).
const char* const PAPER_NAMES[] = {
    "11x17", "a0",    "a1",     "a2",    "a3",    "a4",     "a4small", "a5",     "a6",
    "a7",    "a8",    "a9",     "a10",   "archA", "archB",  "archC",   "archD",  "archE",
    "b0",    "b1",    "b2",     "b3",    "b4",    "b5",     "b6",      "c0",     "c1",
    "c2",    "c3",    "c4",     "c5",    "c6",    "flsa",   "flse",    "hagaki", "halfletter",
    "isob0", "isob1", "isob2",  "isob3", "isob4", "isob5",  "isob6",   "jisb0",  "jisb1",
    "jisb2", "jisb3", "jisb4",  "jisb5", "jisb6", "ledger", "legal",   "letter", "lettersmall",
    "note",  "pa4",   "tabloid"};

// A directory of its own inside the output directory (so that the blank is
// renamed within one file system), removed with everything in it.
class CWorkDirectory {
public:
    explicit CWorkDirectory(const std::string& directory) {
        std::string pattern = directory + "/.quorpel-make-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            pvError = std::strerror(errno);
            return;
        }
        pvPath = pattern;
        if (::mkdir(Temporary().c_str(), 0700) != 0) {
            pvError = std::strerror(errno);
        }
    }
    ~CWorkDirectory() {
        if (!pvPath.empty()) {
            std::error_code error;
            std::filesystem::remove_all(pvPath, error);
        }
    }
    CWorkDirectory(const CWorkDirectory&) = delete;
    CWorkDirectory& operator=(const CWorkDirectory&) = delete;

    bool IsMade() const { return !pvPath.empty() && pvError.empty(); }
    const std::string& Error() const { return pvError; }
    const std::string& Path() const { return pvPath; }
    std::string File(const char* name) const { return pvPath + "/" + name; }
    // Ghostscript's temporary directory, where a document may write: it holds
    // nothing else.
    std::string Temporary() const { return pvPath + "/tmp"; }

private:
    std::string pvPath;
    std::string pvError;
};

std::vector<std::string> CommonOptions() {
    return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERACTIVE"};
}

// Why Ghostscript's run failed, after prefix when Ghostscript itself tells
// it; the empty text when it exited with 0.
std::string Failure(const CGhostscriptRun& run, const CMakeSettings& settings,
                    const std::string& prefix) {
    if (!run.started) {
        return GhostscriptReason(run);
    }
    if (!run.finished) {
        return "Ghostscript did not finish within the time limit of " +
               std::to_string(settings.timeLimit.count()) + " s and was stopped";
    }
    return run.status == 0 ? std::string() : prefix + GhostscriptReason(run);
}

// What the document is: a regular file that is not empty; whether it is a
// PDF (a "%PDF-" header in its first kilobyte, as Ghostscript looks for it).
std::string Examine(const std::string& document, bool& pdf) {
    const int descriptor = ::open(document.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::string("it cannot be opened: ") + std::strerror(errno);
    }
    struct stat status;
    std::string reason;
    char head[1024];
    ssize_t got = 0;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "it is no regular file";
    } else if (status.st_size == 0) {
        reason = "the file is empty";
    } else if ((got = ::read(descriptor, head, sizeof(head))) < 0) {
        reason = std::string("it cannot be read: ") + std::strerror(errno);
    } else {
        pdf = std::search(head, head + got, "%PDF-", "%PDF-" + 5) != head + got;
    }
    ::close(descriptor);
    return reason;
}

bool NamedPdf(const std::string& document) {
    if (document.size() < 4) {
        return false;
    }
    std::string suffix = document.substr(document.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".pdf";
}

// The PostScript document made into PDF; pdfwrite makes every page once,
// copies or not, and keeps images lossless.
std::string MakePdf(const CWorkDirectory& work, const CMakeSettings& settings,
                    std::chrono::steady_clock::time_point deadline, bool namedPdf) {
    std::vector<std::string> arguments = CommonOptions();
    const std::vector<std::string> pdfwrite = {"-sDEVICE=pdfwrite",
                                               "-dAutoFilterColorImages=false",
                                               "-dAutoFilterGrayImages=false",
                                               "-dColorImageFilter=/FlateEncode",
                                               "-dGrayImageFilter=/FlateEncode",
                                               "-dDownsampleColorImages=false",
                                               "-dDownsampleGrayImages=false",
                                               "-dDownsampleMonoImages=false",
                                               std::string("-sOutputFile=") + DOCUMENT_PDF,
                                               std::string("-f") + DOCUMENT};
    arguments.insert(arguments.end(), pdfwrite.begin(), pdfwrite.end());
    return Failure(RunGhostscript(arguments, work.Path(), work.Temporary(), deadline), settings,
                   std::string(namedPdf ? "it is no PDF (no %PDF- header), and " : "") +
                       "Ghostscript cannot read it as PostScript: ");
}

// The run that counts the pages of the PDF named pdf in the work directory.
std::vector<std::string> CountArguments(const char* pdf) {
    std::vector<std::string> arguments = CommonOptions();
    const std::string program = std::string("(") + pdf + ") (r) file runpdfbegin (" + PAGES_MARK +
                                ") print pdfpagecount = flush runpdfend quit";
    const std::vector<std::string> count = {
        "-dNODISPLAY", "-dPDFSTOPONERROR", std::string("--permit-file-read=") + pdf, "-c", program};
    arguments.insert(arguments.end(), count.begin(), count.end());
    return arguments;
}

// The pages that the counting run told.
std::string CountedPages(const CGhostscriptRun& run, const CMakeSettings& settings,
                         unsigned long& pages) {
    const std::string failure = Failure(run, settings, "Ghostscript cannot read it: ");
    if (!failure.empty()) {
        return failure;
    }
    if (!MarkedNumber(run.output, PAGES_MARK, pages)) {
        return "Ghostscript did not tell its pages";
    }
    return std::string();
}

// The blank from the PDF named pdf, by the PCL XL device, with one copy.
std::string MakePcl(const CWorkDirectory& work, const char* pdf, const CMakeSettings& settings,
                    std::chrono::steady_clock::time_point deadline) {
    std::vector<std::string> arguments = CommonOptions();
    arguments.push_back("-dPDFSTOPONERROR");
    arguments.push_back(settings.colour ? "-sDEVICE=pxlcolor" : "-sDEVICE=pxlmono");
    arguments.push_back("-dNumCopies=1");
    if (settings.duplex) {
        arguments.push_back("-dDuplex=true");
        arguments.push_back(settings.tumble ? "-dTumble=true" : "-dTumble=false");
    }
    if (!settings.paper.empty()) {
        arguments.push_back("-sPAPERSIZE=" + settings.paper);
        arguments.push_back("-dFIXEDMEDIA");
        arguments.push_back("-dPDFFitPage");
    }
    arguments.push_back(std::string("-sOutputFile=") + MADE);
    arguments.push_back(std::string("-f") + pdf);
    return Failure(RunGhostscript(arguments, work.Path(), work.Temporary(), deadline), settings,
                   "Ghostscript cannot make it into PCL XL: ");
}

// Syncs the file at path.
std::string Sync(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return synced ? std::string()
                  : std::string("the blank cannot be synced: ") + std::strerror(error);
}

// Copies from to to with the PJL duplex line after the first line (where the
// analyser reads it: not on the line of the universal exit command), with the
// first line's own line end; synced.
std::string WriteDuplexBlank(const std::string& from, const std::string& to) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::string reason;
    std::vector<char> buffer(64 * 1024);
    bool first = true;
    for (;;) {
        if (source < 0 || target < 0) {
            reason = std::string("the blank cannot be written: ") + std::strerror(errno);
            break;
        }
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reason = std::string("the blank cannot be read: ") + std::strerror(errno);
            break;
        }
        if (got == 0) {
            if (first) {
                reason = "the blank made has no first line to put the duplex line after";
            } else if (::fsync(target) != 0) {
                reason = std::string("the blank cannot be synced: ") + std::strerror(errno);
            }
            break;
        }
        std::size_t split = 0;
        std::string line;
        if (first) {
            const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\n', got));
            if (end == nullptr) {
                reason = "the blank made has no first line to put the duplex line after";
                break;
            }
            split = static_cast<std::size_t>(end - buffer.data()) + 1;
            const bool crlf = split >= 2 && buffer[split - 2] == '\r';
            line = std::string(DUPLEX_LINE) + (crlf ? "\r\n" : "\n");
            first = false;
        }
        if (!sys::WriteAll(target, buffer.data(), split) ||
            !sys::WriteAll(target, line.data(), line.size()) ||
            !sys::WriteAll(target, buffer.data() + split, static_cast<std::size_t>(got) - split)) {
            reason = std::string("the blank cannot be written: ") + std::strerror(errno);
            break;
        }
    }
    if (source >= 0) {
        ::close(source);
    }
    if (target >= 0) {
        ::close(target);
    }
    return reason;
}

// Gives the checked blank its name in directory (not over another unless
// force) and syncs the directory.
std::string Publish(const std::string& blank, const std::string& directory, const std::string& name,
                    bool force) {
    const std::string target = directory + "/" + name;
    int renamed =
        force ? ::rename(blank.c_str(), target.c_str())
              : ::renameat2(AT_FDCWD, blank.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL && !force) {
        // A file system that cannot rename without replacing.
        struct stat status;
        errno = EEXIST;
        renamed =
            ::lstat(target.c_str(), &status) == 0 ? -1 : ::rename(blank.c_str(), target.c_str());
    }
    if (renamed != 0) {
        return errno == EEXIST ? name + " exists (--force replaces it)"
                               : name + " cannot be written: " + std::strerror(errno);
    }
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
    return std::string();
}

bool Exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

bool IsPaperName(const std::string& name) {
    return std::any_of(std::begin(PAPER_NAMES), std::end(PAPER_NAMES),
                       [&name](const char* paper) { return name == paper; });
}

std::string CheckBlank(const std::string& path, std::uint32_t documentPages, bool duplex,
                       CMadeBlank& result) {
    pcl6::BeginDisassemble();
    const blankinfo::CExplanation explanation = blankinfo::ExplainBlank(path);
    pcl6::EndDisassemble();
    if (!explanation.accepted) {
        return "the kiosk's analyser refuses the blank made: error " +
               std::to_string(explanation.code) + ": " + explanation.message + " (" +
               explanation.what + ")";
    }
    result.pages = explanation.pages;
    result.sheets = explanation.sheets;
    const std::uint32_t sheets = duplex ? documentPages / 2 + documentPages % 2 : documentPages;
    if (explanation.pages != documentPages || explanation.sheets != sheets) {
        return "Ghostscript counts " + classes::CountText(documentPages, "page") + " (" +
               classes::CountText(sheets, "sheet") + "), the kiosk's analyser " +
               classes::CountText(explanation.pages, "page") + " and " +
               classes::CountText(explanation.sheets, "sheet") + " in the blank made";
    }
    const std::uint32_t duplexPages = duplex ? explanation.pages : 0;
    if (explanation.duplexPages != duplexPages) {
        return "the stream asks for duplex on " +
               classes::CountText(explanation.duplexPages, "page") + " of " +
               std::to_string(explanation.pages) + ", not on " + std::to_string(duplexPages);
    }
    if (!explanation.warnings.empty()) {
        return explanation.warnings.front();
    }
    return std::string();
}

CMadeBlank MakeBlank(const std::string& document, unsigned number, const std::string& directory,
                     const CMakeSettings& settings) {
    const auto deadline = std::chrono::steady_clock::now() + settings.timeLimit;
    CMadeBlank result;
    result.document = document;
    result.blank = classes::BlankFileName(static_cast<int>(number));
    if (!settings.force && Exists(directory + "/" + result.blank)) {
        result.reason = result.blank + " exists (--force replaces it)";
        return result;
    }
    bool pdf = false;
    result.reason = Examine(document, pdf);
    if (!result.reason.empty()) {
        return result;
    }
    const CWorkDirectory work(directory);
    std::error_code error;
    const std::filesystem::path source = std::filesystem::absolute(document, error);
    if (!work.IsMade()) {
        result.reason = "no work directory can be made in " + directory + ": " + work.Error();
        return result;
    }
    if (error || ::symlink(source.c_str(), work.File(DOCUMENT).c_str()) != 0) {
        result.reason = "it cannot be linked into the work directory: " +
                        (error ? error.message() : std::string(std::strerror(errno)));
        return result;
    }
    const char* const input = pdf ? DOCUMENT : DOCUMENT_PDF;
    if (!pdf) {
        result.reason = MakePdf(work, settings, deadline, NamedPdf(document));
        if (!result.reason.empty()) {
            return result;
        }
    }
    // Ghostscript counts the pages while it converts them.
    CGhostscript counting(CountArguments(input), work.Path(), work.Temporary());
    const std::string converted = MakePcl(work, input, settings, deadline);
    unsigned long pages = 0;
    result.reason = CountedPages(counting.Finish(deadline), settings, pages);
    const unsigned long sheets = settings.duplex ? pages / 2 + pages % 2 : pages;
    if (!result.reason.empty()) {
        return result;
    }
    if (pages == 0) {
        result.reason = "Ghostscript finds no page in it";
        return result;
    }
    if (pages > classes::CONTROLLER_COUNT_LIMIT) {
        result.reason =
            classes::CountLimitWarning(static_cast<unsigned>(pages), static_cast<unsigned>(sheets));
        return result;
    }
    const std::string blank = work.File(settings.duplex ? DUPLEX_BLANK : MADE);
    result.reason = converted;
    if (result.reason.empty()) {
        result.reason = settings.duplex ? WriteDuplexBlank(work.File(MADE), blank) : Sync(blank);
    }
    if (result.reason.empty()) {
        result.reason =
            CheckBlank(blank, static_cast<std::uint32_t>(pages), settings.duplex, result);
    }
    if (result.reason.empty()) {
        result.reason = Publish(blank, directory, result.blank, settings.force);
    }
    result.made = result.reason.empty();
    return result;
}

namespace {

const char* const USAGE =
    "Usage: quorpel-blankset make DOCUMENT... --output DIR [--first N] [--duplex [--tumble]]\n"
    "           [--colour] [--paper NAME] [--force] [--time-limit SECONDS]\n";

// A whole decimal number from low to high.
bool Number(const std::string& text, unsigned long low, unsigned long high, unsigned long& number) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9) {
        return false;
    }
    number = std::strtoul(text.c_str(), nullptr, 10);
    return number >= low && number <= high;
}

// The command line of make, as read.
struct CMakeCommand {
    CMakeSettings settings;
    std::vector<std::string> documents;
    std::string directory;
    unsigned long first = 1;
};

// Takes the value of option word into command; the problem, or the empty
// text.
std::string TakeValue(const std::string& word, const std::string& value, CMakeCommand& command) {
    unsigned long seconds = 0;
    if (word == "--output") {
        command.directory = value;
    } else if (word == "--first") {
        if (!Number(value, 0, classes::CONTROLLER_COUNT_LIMIT, command.first)) {
            return "--first takes a blank number from 0 to 255, not \"" + value + "\"";
        }
    } else if (word == "--paper") {
        if (!IsPaperName(value)) {
            return "--paper takes a Ghostscript paper size name such as a4 or letter, not \"" +
                   value + "\"";
        }
        command.settings.paper = value;
    } else if (!Number(value, 1, 86400, seconds)) {
        return "--time-limit takes seconds from 1 to 86400, not \"" + value + "\"";
    } else {
        command.settings.timeLimit = std::chrono::seconds(seconds);
    }
    return std::string();
}

// Reads the arguments after "make" into command; the problem, or the empty
// text.
std::string Parse(const std::vector<std::string>& arguments, CMakeCommand& command) {
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string word = arguments[i];
        if (!options || word.empty() || word[0] != '-' || word == "-") {
            command.documents.push_back(word);
            continue;
        }
        std::string value;
        const std::size_t equals = word.compare(0, 2, "--") == 0 ? word.find('=') : word.npos;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        const bool takesValue =
            word == "--output" || word == "--first" || word == "--paper" || word == "--time-limit";
        if (takesValue && equals == std::string::npos) {
            if (i + 1 == arguments.size()) {
                return word + " needs a value";
            }
            value = arguments[++i];
        }
        bool* const flag = word == "--duplex"   ? &command.settings.duplex
                           : word == "--tumble" ? &command.settings.tumble
                           : word == "--colour" ? &command.settings.colour
                           : word == "--force"  ? &command.settings.force
                                                : nullptr;
        if (word == "--") {
            options = false;
        } else if (takesValue) {
            const std::string problem = TakeValue(word, value, command);
            if (!problem.empty()) {
                return problem;
            }
        } else if (flag == nullptr) {
            return "unknown option " + word;
        } else if (equals != std::string::npos) {
            return word + " takes no value";
        } else {
            *flag = true;
        }
    }
    if (command.documents.empty()) {
        return "no document given";
    }
    if (command.directory.empty()) {
        return "--output DIR is needed";
    }
    if (command.settings.tumble && !command.settings.duplex) {
        return "--tumble goes with --duplex";
    }
    if (command.first + command.documents.size() - 1 > classes::CONTROLLER_COUNT_LIMIT) {
        return std::to_string(command.documents.size()) + " documents from blank " +
               std::to_string(command.first) +
               " go past blank 255, the last the controller can ask for";
    }
    return std::string();
}

} // namespace

int RunMake(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    CMakeCommand command;
    const std::string problem = Parse(arguments, command);
    if (!problem.empty()) {
        err << "quorpel-blankset make: " << problem << "\n" << USAGE;
        return 2;
    }
    const std::string& directory = command.directory;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!std::filesystem::is_directory(directory, error)) {
        err << "quorpel-blankset make: " << directory << " is no directory that can be made"
            << (error ? ": " + error.message() : std::string()) << "\n";
        return 1;
    }

    unsigned made = 0;
    unsigned refused = 0;
    for (std::size_t i = 0; i < command.documents.size(); ++i) {
        const CMadeBlank blank =
            MakeBlank(command.documents[i], static_cast<unsigned>(command.first + i), directory,
                      command.settings);
        if (blank.made) {
            ++made;
            out << blank.blank << ": made from " << blank.document << ": "
                << classes::CountText(blank.pages, "page") << ", "
                << classes::CountText(blank.sheets, "sheet") << "\n";
        } else {
            ++refused;
            err << "quorpel-blankset: " << blank.document << ": refused (" << blank.blank
                << " not made): " << blank.reason << "\n";
        }
    }
    out << "summary: " << made << " made, " << refused << " refused\n";
    return refused > 0 ? 1 : 0;
}

} // namespace blankset
