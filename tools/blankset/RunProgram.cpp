#include "RunProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace blankset {

int RunProgram(const std::vector<std::string>& arguments, std::string* output, bool quiet) {
    if (arguments.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int channel[2] = {-1, -1};
    if (output != nullptr && ::pipe2(channel, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        if (output != nullptr) {
            ::close(channel[0]);
            ::close(channel[1]);
        }
        return -1;
    }
    if (child == 0) {
        if (output != nullptr) {
            ::dup2(channel[1], 1);
        }
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, 2);
            }
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (output != nullptr) {
        ::close(channel[1]);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got > 0) {
                output->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(channel[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace blankset
