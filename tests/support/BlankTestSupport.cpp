/*
 * Redirects the log and standard output into temporary files, and runs shell commands with their
 * output captured, so that tests can compare text. Both captures work alike: the constructor
 * redirects, the first Text() restores the old sink or descriptor and reads the file, and later
 * calls return the stored text. The log and descriptor 1 belong to the whole process, so a capture
 * affects all code that uses them.
 */
#include "BlankTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

LogCapture::LogCapture(int level) : pvLog(sys::CLog::GetInstance()) {
    pvLog->SetLogMemory(16, 1024);
    pvLog->SetLevel(level);
    pvLog->SetLogFile(pvDir.File("log").c_str(), 1024);
}

LogCapture::~LogCapture() {
    // Ends the capture if the test did not, so the log does not keep writing to a file in a
    // directory about to go.
    Text();
}

const std::string& LogCapture::Text() {
    if (pvOpen) {
        // Replacing the file sink closes the file and flushes its lines.
        pvLog->SetLogMemory(16, 1024);
        pvLog->SetLevel(LOG_WARNING);
        pvText = ReadFile(pvDir.File("log"));
        pvOpen = false;
    }
    return pvText;
}

StdoutCapture::StdoutCapture() {
    // Text already buffered must leave before the switch, or it would land in the capture file.
    std::fflush(stdout);
    pvSaved = ::dup(1);
    const int fd = ::open(pvDir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (pvSaved < 0 || fd < 0) {
        throw std::runtime_error("cannot redirect standard output");
    }
    ::dup2(fd, 1);
    ::close(fd);
}

StdoutCapture::~StdoutCapture() {
    Text();
}

const std::string& StdoutCapture::Text() {
    if (pvSaved >= 0) {
        // The flush must come while descriptor 1 still points at the file, or the last buffered
        // text would go to the real output.
        std::fflush(stdout);
        ::dup2(pvSaved, 1);
        ::close(pvSaved);
        pvSaved = -1;
        pvText = ReadFile(pvDir.File("stdout"));
    }
    return pvText;
}

std::string NotABlank(char fill, size_t size) {
    return "not a print job " + std::string(size, fill) + "\n";
}

BlankSpec TextBlank(int pages, bool duplex, const std::string& device) {
    BlankSpec spec;
    spec.pages = pages;
    spec.duplex = duplex;
    spec.device = device;
    spec.image = false;
    return spec;
}

FileStamp Stamp(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        stamp.mtimeNs =
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        stamp.inode = st.st_ino;
    }
    return stamp;
}

int RunCommand(const std::string& command, std::string* out, std::string* err) {
    TempDir dir;
    // In a compound command line such as "a; b" the redirections apply to the last command only.
    const std::string full =
        command + " >'" + dir.File("out") + "' 2>'" + dir.File("err") + "' </dev/null";
    const int status = std::system(full.c_str());
    if (out != nullptr) {
        *out = ReadFile(dir.File("out"));
    }
    if (err != nullptr) {
        *err = ReadFile(dir.File("err"));
    }
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace testsupport
