#include "SetPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace blankset {

namespace {

// The directory of this program, so that it calls its own quorpeld-notify.
std::string OwnDirectory() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return "/usr/bin";
    }
    const std::string self(path, static_cast<size_t>(length));
    const std::string::size_type slash = self.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : self.substr(0, slash);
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
    paths.notifier = OwnDirectory() + "/quorpeld-notify";
    return paths;
}

} // namespace

const CSetPaths& Paths() {
    static const CSetPaths paths = MakePaths();
    return paths;
}

} // namespace blankset
