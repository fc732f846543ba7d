#include "ControllerHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

std::vector<std::string> KioskArgs(const TempDir& dir, const std::string& port) {
    ::mkdir(dir.File("blanks").c_str(), 0755);
    WriteFile(dir.File("printer"), "");
    return {"-c", port, "-p", dir.File("printer"), "-s", dir.File("blanks")};
}

bool StartKiosk(Daemon& daemon, const std::vector<std::string>& args) {
    // The port is set up when its line is logged. The printer's line ("The
    // Printer ... of controller has been opened.") comes earlier and must not
    // be taken for it.
    std::string port;
    // The loop stops one short of the end so that args[i + 1] exists; if -c is given twice, the
    // last port counts.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-c") {
            port = args[i + 1];
        }
    }
    daemon.Start(args);
    return daemon.WaitFor("The port " + port + " of controller has been opened.\n",
                          std::chrono::seconds(20));
}

int PendingInput(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the terminal from
    // becoming this process's controlling one.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    int pending = 0;
    const int rc = ::ioctl(fd, FIONREAD, &pending);
    ::close(fd);
    return rc == 0 ? pending : -1;
}

NullModem::NullModem() {
    if (::pipe(pvStop) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pvThread = std::thread(&NullModem::pvRelay, this);
}

NullModem::~NullModem() {
    const char stop = 0;
    (void)!::write(pvStop[1], &stop, 1);
    pvThread.join();
    ::close(pvStop[0]);
    ::close(pvStop[1]);
}

void NullModem::pvRelay() {
    const int ends[2] = {pvDaemon.Master(), pvController.Master()};
    for (;;) {
        struct pollfd items[3] = {
            {ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}, {pvStop[0], POLLIN, 0}};
        // After a timeout or a signal the revents fields are still 0, so the round does nothing
        // and poll starts again.
        if (::poll(items, 3, 1000) < 0 && errno != EINTR) {
            return;
        }
        if (items[2].revents != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            // Input is tested before a hang-up, so bytes still queued when a slave closes are
            // passed on.
            if (items[side].revents & POLLIN) {
                unsigned char buffer[256];
                const ssize_t got = ::read(ends[side], buffer, sizeof buffer);
                if (got > 0) {
                    WriteAll(ends[1 - side], std::vector<unsigned char>(buffer, buffer + got));
                }
            } else if (items[side].revents != 0) {
                // No slave open on that side for the moment.
                ::usleep(5000);
            }
        }
    }
}

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
    return RunProgram(std::string(QUORPEL_BUILD_DIR) + "/" + tool, args);
}

ToolResult RunProgram(const std::string& path, const std::vector<std::string>& args) {
    TempDir scratch;
    const std::string outPath = scratch.File("out");
    const std::string errPath = scratch.File("err");
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : all) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolResult result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

} // namespace testsupport
