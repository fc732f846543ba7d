#include "ApplySet.h"

#include "RunProgram.h"
#include "SetAnalysis.h"
#include "SetFiles.h"
#include "SetName.h"
#include "SetPaths.h"
#include "SetRecord.h"
#include "SetSwitch.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace blankset {

namespace {

const char INCOMING_PREFIX[] = ".incoming-";

// Holds the lock on the sets directory, made when missing.
class CSetLock {
public:
    CSetLock() {
        const CSetPaths& paths = Paths();
        ::mkdir(paths.state.c_str(), 0755);
        ::mkdir(paths.sets.c_str(), 0755);
        pvDescriptor = ::open(paths.sets.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pvDescriptor >= 0 && ::flock(pvDescriptor, LOCK_EX) != 0) {
            ::close(pvDescriptor);
            pvDescriptor = -1;
        }
    }
    ~CSetLock() {
        if (pvDescriptor >= 0) {
            ::close(pvDescriptor);
        }
    }
    CSetLock(const CSetLock&) = delete;
    CSetLock& operator=(const CSetLock&) = delete;
    bool Held() const { return pvDescriptor >= 0; }

private:
    int pvDescriptor = -1;
};

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(directory.c_str()), ::closedir);
    if (stream) {
        while (const struct dirent* entry = ::readdir(stream.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                entries.push_back(name);
            }
        }
    }
    return entries;
}

unsigned CountBlanks(const std::string& directory) {
    unsigned count = 0;
    for (const std::string& name : Entries(directory)) {
        count += IsBlankName(name) ? 1 : 0;
    }
    return count;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The blanks of a and b are the same files, byte for byte.
bool SameBlanks(const std::string& a, const std::string& b) {
    if (CountBlanks(a) != CountBlanks(b)) {
        return false;
    }
    for (const std::string& name : Entries(a)) {
        if (IsBlankName(name) && ReadWhole(a + "/" + name) != ReadWhole(b + "/" + name)) {
            return false;
        }
    }
    return true;
}

// Checks the set in directory as the daemon's user, with no more rights than
// the daemon has: the analyser never reads a set as root. The problems go to
// problems; false when there are any.
bool CheckAsDaemonUser(const std::string& directory, std::vector<std::string>& problems) {
    std::vector<std::string> command = {Paths().self, "check", directory};
    if (::geteuid() == 0) {
        const struct passwd* user = ::getpwnam(Paths().user.c_str());
        if (user == nullptr || user->pw_uid == 0) {
            problems.push_back("the set cannot be checked: no user " + Paths().user);
            return false;
        }
        command.insert(command.begin(),
                       {"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                        "--regid=" + std::to_string(user->pw_gid), "--clear-groups",
                        "--no-new-privs", "--inh-caps=-all", "--bounding-set=-all", "--"});
    }
    std::string output;
    const int status = RunProgram(command, &output);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (status != 0 && !line.empty()) {
            problems.push_back(line);
        }
    }
    if (status != 0 && problems.empty()) {
        problems.push_back("the check as user " + Paths().user + " did not run (status " +
                           std::to_string(status) + ")");
    }
    return status == 0;
}

// A fresh synced copy of source in incoming, checked; false with problems.
bool CopySet(const std::string& source, const std::string& incoming,
             std::vector<std::string>& problems) {
    std::error_code code;
    std::filesystem::remove_all(incoming, code);
    if (::mkdir(incoming.c_str(), 0755) != 0) {
        problems.push_back("cannot make " + incoming + ": " + std::strerror(errno));
        return false;
    }
    for (const std::string& name : Entries(source)) {
        std::string error;
        if (!CopySynced(source + "/" + name, incoming + "/" + name, 0644, error)) {
            problems.push_back(name + ": " + error);
        }
    }
    std::string error;
    if (problems.empty() && !SyncDirectory(incoming, error)) {
        problems.push_back(error);
    }
    return problems.empty() && CheckAsDaemonUser(incoming, problems);
}

// The daemon may rewrite blanksInfo.txt in its set: the set's directory is
// the daemon user's (its files stay root's).
bool GiveToDaemonUser(const std::string& directory, std::string& error) {
    if (::geteuid() != 0) {
        return true;
    }
    const struct passwd* user = ::getpwnam(Paths().user.c_str());
    if (user == nullptr || ::chown(directory.c_str(), user->pw_uid, user->pw_gid) != 0) {
        error = "cannot give " + directory + " to the user " + Paths().user;
        return false;
    }
    return true;
}

// Removes every set but the live and the previous one, and what an
// interrupted apply left.
void RemoveOlderSets() {
    const CSetPaths& paths = Paths();
    const std::string live = LinkedSet(paths.live);
    const std::string previous = LinkedSet(paths.previous);
    for (const std::string& entry : Entries(paths.sets)) {
        if (entry != live && entry != previous) {
            std::error_code code;
            std::filesystem::remove_all(paths.sets + "/" + entry, code);
        }
    }
    std::string ignored;
    SyncDirectory(paths.sets, ignored);
}

int Refuse(const std::string& name, const std::string& version,
           const std::vector<std::string>& problems) {
    std::string reason;
    for (const std::string& problem : problems) {
        reason += (reason.empty() ? "" : "; ") + problem;
    }
    LogError("the blank set " + name + " " + version + " is refused: " + reason);
    RecordSet("refused", name, version, 0, reason);
    std::fprintf(stderr, "quorpel-blankset: the set serving before goes on serving\n");
    return 1;
}

// Makes the stored set (its directory under sets/) the live one in place of
// live, then the record, the metrics file and the older sets removed; the
// exit status.
int SwitchTo(const char* result, const std::string& set, const std::string& live) {
    const unsigned blanks = CountBlanks(Paths().sets + "/" + set);
    std::string failure;
    if (!MakeLive(set, blanks, live, failure)) {
        LogError("the blank set " + set + " could not be made live: " + failure);
        return 1;
    }
    std::string name;
    std::string version;
    SplitSetDirectoryName(set, name, version);
    RecordSet(result, name, version, blanks);
    std::string error;
    if (!WriteSetMetrics(name, version, error)) {
        std::fprintf(stderr, "quorpel-blankset: WARNING: %s\n", error.c_str());
    }
    RemoveOlderSets();
    std::printf("%s %s %s: %u blanks\n", name.c_str(), version.c_str(), result, blanks);
    return 0;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

int ApplySet(const std::string& directory) {
    const std::string source = WithoutTrailingSlashes(directory);
    const std::string set = BaseName(source);
    std::string name;
    std::string version;
    if (!SplitSetDirectoryName(set, name, version)) {
        LogError(source + " is not a set directory NAME_VERSION");
        return 1;
    }
    const CSetLock lock;
    if (!lock.Held()) {
        LogError("cannot lock " + Paths().sets);
        return 1;
    }
    const CSetPaths& paths = Paths();
    const std::string live = LinkedSet(paths.live);
    const std::string previous = LinkedSet(paths.previous);
    const std::string target = paths.sets + "/" + set;
    std::vector<std::string> problems;
    struct stat status;
    const bool present = ::lstat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (present && (set == live || set == previous) && SameBlanks(source, target)) {
        // Applied before (the apply was cut, or it is run again): check the
        // kept copy again and make sure it is live.
        if (!CheckAsDaemonUser(target, problems)) {
            return Refuse(name, version, problems);
        }
    } else if (present && set == live) {
        problems.push_back("the live set " + set + " holds other blanks than " + source);
        return Refuse(name, version, problems);
    } else {
        const std::string incoming = paths.sets + "/" + INCOMING_PREFIX + set;
        std::string error;
        if (!CopySet(source, incoming, problems)) {
            std::error_code code;
            std::filesystem::remove_all(incoming, code);
            return Refuse(name, version, problems);
        }
        std::error_code code;
        std::filesystem::remove_all(target, code);
        if (!GiveToDaemonUser(incoming, error) || ::rename(incoming.c_str(), target.c_str()) != 0 ||
            !SyncDirectory(paths.sets, error)) {
            LogError("cannot store the set " + set + " in " + paths.sets + ": " +
                     (error.empty() ? std::strerror(errno) : error));
            return 1;
        }
    }
    return SwitchTo("applied", set, live);
}

int CheckSetCommand(const std::string& directory) {
    const CSetReport report = CheckSet(WithoutTrailingSlashes(directory));
    for (const std::string& problem : report.problems) {
        std::printf("%s\n", problem.c_str());
    }
    for (const std::string& warning : report.warnings) {
        std::fprintf(stderr, "quorpel-blankset: %s\n", warning.c_str());
    }
    if (!report.Accepted()) {
        return 1;
    }
    std::printf("%zu blanks\n", report.blanks.size());
    return 0;
}

int Rollback() {
    const CSetLock lock;
    if (!lock.Held()) {
        LogError("cannot lock " + Paths().sets);
        return 1;
    }
    const CSetPaths& paths = Paths();
    const std::string live = LinkedSet(paths.live);
    const std::string previous = LinkedSet(paths.previous);
    if (previous.empty() || previous == live) {
        LogError("there is no previous set to roll back to");
        return 1;
    }
    const std::string target = paths.sets + "/" + previous;
    std::vector<std::string> problems;
    std::string name;
    std::string version;
    SplitSetDirectoryName(previous, name, version);
    if (!CheckAsDaemonUser(target, problems)) {
        return Refuse(name, version, problems);
    }
    return SwitchTo("rolled-back", previous, live);
}

int ShowStatus(bool metrics) {
    const CSetPaths& paths = Paths();
    const std::string live = LinkedSet(paths.live);
    const std::string previous = LinkedSet(paths.previous);
    // A previous link that names the live set (a cut rollback) names no
    // other set.
    const std::pair<const char*, std::string> rows[] = {
        {"live", live}, {"previous", previous == live ? std::string() : previous}};
    for (const auto& row : rows) {
        std::string name;
        std::string version;
        if (!SplitSetDirectoryName(row.second, name, version)) {
            std::printf("%s: none\n", row.first);
            continue;
        }
        std::printf("%s: %s %s, %u blanks\n", row.first, name.c_str(), version.c_str(),
                    CountBlanks(paths.sets + "/" + row.second));
    }
    if (metrics && !live.empty()) {
        std::string name;
        std::string version;
        std::string error;
        SplitSetDirectoryName(live, name, version);
        if (!WriteSetMetrics(name, version, error)) {
            std::fprintf(stderr, "quorpel-blankset: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace blankset
