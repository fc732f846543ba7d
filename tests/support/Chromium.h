// Debian's Chromium, headless, as the tests' browser: a page of a file,
// opened in a fresh profile with nothing fetched in the background.
#ifndef QUORPEL_TESTS_CHROMIUM_H
#define QUORPEL_TESTS_CHROMIUM_H

#include "ControllerHelpers.h"

#include <string>

namespace testsupport {

// The browser's program, or empty when it is not installed.
std::string ChromiumProgram();

// Opens the file page and returns, in out, the document as the browser built
// it once the page has loaded (its scripts run). With screenshot set, also
// writes a PNG of the page in a window of width by height there.
ToolResult RenderInChromium(const std::string& page, const std::string& screenshot = "",
                            int width = 1000, int height = 1200);

} // namespace testsupport

#endif
