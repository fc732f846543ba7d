#include "SetPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace blankset {

namespace {

// This program's path as the kernel started it.
std::string OwnPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The directory of path ("/usr/bin" when it is unknown).
std::string DirectoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "/usr/bin";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name of path ("quorpel-blankset" when it is unknown).
std::string NameOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "quorpel-blankset" : name;
}

#ifdef QUORPEL_BLANKSET_TEST_PATHS
std::string Setting(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}
#else
std::string Setting(const char*, const std::string& fallback) {
    return fallback;
}
#endif

CSetPaths MakePaths() {
    CSetPaths paths;
    paths.state = Setting("QUORPEL_BLANKSET_STATE", "/var/lib/quorpeld");
    paths.sets = paths.state + "/sets";
    paths.live = paths.state + "/blanks";
    paths.previous = paths.state + "/previous";
    paths.metrics =
        Setting("QUORPEL_BLANKSET_METRICS", "/run/quorpeld/metrics/quorpeld_blankset.prom");
    paths.user = Setting("QUORPEL_BLANKSET_USER", "quorpeld");
    paths.unit = "quorpeld.service";
    paths.status = Setting("QUORPEL_BLANKSET_STATUS", "");
    // The programs it starts are its own and the notifier beside it.
    const std::string self = OwnPath();
    const std::string programs = Setting("QUORPEL_BLANKSET_PROGRAMS", DirectoryOf(self));
    paths.self = programs + "/" + NameOf(self);
    paths.notifier = programs + "/quorpeld-notify";
    return paths;
}

} // namespace

const CSetPaths& Paths() {
    static const CSetPaths paths = MakePaths();
    return paths;
}

} // namespace blankset
