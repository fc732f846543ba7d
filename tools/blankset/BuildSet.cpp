#include "BuildSet.h"

#include "RunProgram.h"
#include "SetAnalysis.h"
#include "SetFiles.h"
#include "SetName.h"
#include "SetPaths.h"
#include "classes/CBlankSources.h"
#include "classes/Constants.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

namespace blankset {

const char FIRST_APPLYING_VERSION[] = "1.0.0";

namespace {

// A scratch directory beside the package, removed with everything in it.
class CScratch {
public:
    explicit CScratch(const std::string& output) {
        std::string pattern = output + "/.quorpel-blanks-XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr) {
            pvPath = pattern;
        }
    }
    ~CScratch() {
        if (!pvPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(pvPath, ignored);
        }
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    const std::string& Path() const { return pvPath; }

private:
    std::string pvPath;
};

bool MakeDirectories(const std::string& path, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code) {
        error = path + ": " + code.message();
        return false;
    }
    std::filesystem::permissions(path, std::filesystem::perms(0755), code);
    return true;
}

// Copies the blanks of source into set; every other entry but blanksInfo.txt
// (which is written anew) is a problem.
void CopyBlanks(const std::string& source, const std::string& set,
                std::vector<std::string>& problems) {
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(source.c_str()), ::closedir);
    if (!stream) {
        problems.push_back(source + ": not a readable directory");
        return;
    }
    while (const struct dirent* entry = ::readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == SPECIFICATION_FILE) {
            continue;
        }
        struct stat status;
        const std::string path = source + "/" + name;
        if (!IsBlankName(name) || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            problems.push_back(name + ": not a blank (a set holds only regular files " +
                               "blank_NNN.prn and " + SPECIFICATION_FILE + ")");
            continue;
        }
        std::string error;
        if (!CopySynced(path, set + "/" + name, 0644, error)) {
            problems.push_back(name + ": " + error);
        }
    }
}

std::string ChangelogDate() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    }
    char text[64];
    struct tm broken;
    ::gmtime_r(&now, &broken);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &broken);
    return text;
}

unsigned long long InstalledKiB(const std::string& root) {
    unsigned long long total = 0;
    std::error_code code;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, code)) {
        if (entry.is_regular_file(code)) {
            total += (entry.file_size(code) + 1023) / 1024;
        }
    }
    return total;
}

bool IsMaintainer(const std::string& maintainer) {
    if (maintainer.size() > 200 || maintainer.find('<') == std::string::npos ||
        maintainer.back() != '>') {
        return false;
    }
    for (const char c : maintainer) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

struct CPackageText {
    std::string control;
    std::string postinst;
    std::string copyright;
    std::string changelog;
};

CPackageText PackageText(const CBuildRequest& request, size_t blanks, unsigned long long kib) {
    const std::string package = PackageName(request.name);
    const std::string set =
        std::string(PACKAGE_SET_DIR) + "/" + SetDirectoryName(request.name, request.version);
    const std::string count = std::to_string(blanks);
    CPackageText text;
    text.control = "Package: " + package + "\nVersion: " + request.version +
                   "\nArchitecture: all\nMaintainer: " + request.maintainer +
                   "\nInstalled-Size: " + std::to_string(kib) +
                   "\nDepends: quorpeld (>= " + FIRST_APPLYING_VERSION +
                   ")\nSection: misc\nPriority: optional\nDescription: blank set " + request.name +
                   " for quorpeld kiosks\n The " + count + " forms (blanks) of the set " +
                   request.name + " " + request.version +
                   ", with their counts, made\n live on the kiosk by quorpel-blankset apply.\n";
    text.postinst = "#!/bin/sh\n# Makes the blank set " + request.name + " " + request.version +
                    " live on this kiosk: see quorpel-blankset(1).\nset -e\n\n"
                    "if [ \"$1\" = configure ]; then\n    quorpel-blankset apply " +
                    set + "\nfi\n\nexit 0\n";
    text.copyright = "Copyright " + ChangelogDate().substr(12, 4) + " " + request.maintainer +
                     "\n\nThe forms of the blank set " + request.name + " " + request.version +
                     " are their publisher's.\n";
    text.changelog = package + " (" + request.version +
                     ") unstable; urgency=medium\n\n  * Blank set " + request.name + " " +
                     request.version + ": " + count + " blanks.\n\n -- " + request.maintainer +
                     "  " + ChangelogDate() + "\n";
    return text;
}

} // namespace

int BuildSet(const CBuildRequest& request) {
    if (!IsSetName(request.name)) {
        std::fprintf(stderr,
                     "quorpel-blankset: invalid set name '%s': 1 to 40 of a-z 0-9 + - ., "
                     "starting with a letter or digit\n",
                     request.name.c_str());
        return 1;
    }
    if (!IsSetVersion(request.version)) {
        std::fprintf(stderr,
                     "quorpel-blankset: invalid set version '%s': 1 to 40 of A-Z a-z 0-9 . + ~ "
                     "-, starting with a digit and ending with a letter or digit\n",
                     request.version.c_str());
        return 1;
    }
    if (!IsMaintainer(request.maintainer)) {
        std::fprintf(stderr, "quorpel-blankset: invalid maintainer '%s': \"Name <mail>\"\n",
                     request.maintainer.c_str());
        return 1;
    }
    std::error_code code;
    if (!std::filesystem::is_directory(request.output, code)) {
        std::fprintf(stderr, "quorpel-blankset: %s is not a directory\n", request.output.c_str());
        return 1;
    }
    const CScratch scratch(request.output);
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "quorpel-blankset: cannot make a scratch directory in %s\n",
                     request.output.c_str());
        return 1;
    }
    const std::string root = scratch.Path() + "/root";
    const std::string set =
        root + PACKAGE_SET_DIR + "/" + SetDirectoryName(request.name, request.version);
    const std::string doc = root + "/usr/share/doc/" + PackageName(request.name);
    std::string error;
    if (!MakeDirectories(set, error) || !MakeDirectories(doc, error) ||
        !MakeDirectories(root + "/DEBIAN", error)) {
        std::fprintf(stderr, "quorpel-blankset: %s\n", error.c_str());
        return 1;
    }

    // What is analysed is the copy that goes into the package.
    std::vector<std::string> problems;
    CopyBlanks(request.source, set, problems);
    const CSetReport report = AnalyseSet(set);
    problems.insert(problems.end(), report.problems.begin(), report.problems.end());
    for (const std::string& warning : report.warnings) {
        std::fprintf(stderr, "quorpel-blankset: %s\n", warning.c_str());
    }
    if (problems.empty() && report.blanks.empty()) {
        problems.push_back(request.source + ": no blanks");
    }
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "quorpel-blankset: %s\n", problem.c_str());
        }
        std::fprintf(stderr, "quorpel-blankset: the set %s is refused; no package is made\n",
                     request.source.c_str());
        return 1;
    }

    // blanksInfo.txt as the daemon's scan writes it, then the kiosk's check.
    classes::CBlankSources sources;
    std::vector<bool> analysed;
    bool current = false;
    sources.Survey(set, true, analysed, &current);
    const CSetReport check = CheckSet(set);
    if (!current || !check.Accepted()) {
        for (const std::string& problem : check.problems) {
            std::fprintf(stderr, "quorpel-blankset: %s\n", problem.c_str());
        }
        std::fprintf(stderr, "quorpel-blankset: %s could not be written for the set\n",
                     SPECIFICATION_FILE.c_str());
        return 1;
    }

    CPackageText text = PackageText(request, report.blanks.size(), 0);
    if (!WriteSynced(doc + "/copyright", text.copyright, 0644, error) ||
        !WriteSynced(doc + "/changelog", text.changelog, 0644, error) ||
        RunProgram({"gzip", "-9n", doc + "/changelog"}) != 0) {
        std::fprintf(stderr, "quorpel-blankset: %s\n",
                     error.empty() ? "gzip failed" : error.c_str());
        return 1;
    }
    text = PackageText(request, report.blanks.size(), InstalledKiB(root));
    if (!WriteSynced(root + "/DEBIAN/control", text.control, 0644, error) ||
        !WriteSynced(root + "/DEBIAN/postinst", text.postinst, 0755, error)) {
        std::fprintf(stderr, "quorpel-blankset: %s\n", error.c_str());
        return 1;
    }
    const std::string built = scratch.Path() + "/package.deb";
    std::string ignored;
    if (RunProgram({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, built}, &ignored) !=
        0) {
        std::fprintf(stderr, "quorpel-blankset: dpkg-deb could not build the package\n");
        return 1;
    }
    const std::string package =
        request.output + "/" + PackageName(request.name) + "_" + request.version + "_all.deb";
    if (::rename(built.c_str(), package.c_str()) != 0) {
        std::fprintf(stderr, "quorpel-blankset: cannot write %s\n", package.c_str());
        return 1;
    }
    std::printf("%s: %zu blanks\n", package.c_str(), report.blanks.size());
    return 0;
}

} // namespace blankset
