#include "Chromium.h"

#include "TestSupport.h"

#include <unistd.h>

#include <vector>

namespace testsupport {

std::string ChromiumProgram() {
    return ::access("/usr/bin/chromium", X_OK) == 0 ? "/usr/bin/chromium" : "";
}

namespace {

// The command line of one run, through env: a home of its own (the browser
// keeps crash reports and caches there), headless, a profile of its own, no
// network activity of its own; the sandbox needs a user other than root.
std::vector<std::string> Options(const TempDir& profile) {
    std::vector<std::string> options = {"HOME=" + profile.Path(),
                                        "XDG_CONFIG_HOME=" + profile.File("config"),
                                        "XDG_CACHE_HOME=" + profile.File("cache"),
                                        ChromiumProgram(),
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile.File("profile")};
    if (::geteuid() == 0) {
        options.push_back("--no-sandbox");
    }
    return options;
}

} // namespace

ToolResult RenderInChromium(const std::string& page, const std::string& screenshot, int width,
                            int height) {
    const std::string url = "file://" + page;
    if (!screenshot.empty()) {
        TempDir profile;
        std::vector<std::string> args = Options(profile);
        args.push_back("--screenshot=" + screenshot);
        args.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
        args.push_back(url);
        const ToolResult shot = RunProgram("/usr/bin/env", args);
        if (shot.status != 0) {
            return shot;
        }
    }
    TempDir profile;
    std::vector<std::string> args = Options(profile);
    args.push_back("--dump-dom");
    args.push_back(url);
    return RunProgram("/usr/bin/env", args);
}

} // namespace testsupport
