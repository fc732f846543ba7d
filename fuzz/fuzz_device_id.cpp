// Feeds arbitrary bytes, as the printer's reply to the IEEE 1284 device-ID
// request, to the code that takes the ID out of it and names the printer in
// the log.
#include "classes/CPrintSpool.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the reply's size, so that a read beyond it is caught.
    const std::vector<unsigned char> reply(data, data + size);
    const std::string id = classes::DeviceIdOfReply(reply.data(), reply.size());
    Check(id.size() + 2 <= size || id.empty());
    if (size >= 2) {
        const size_t length = static_cast<size_t>(reply[0]) << 8 | reply[1];
        Check(id.size() == (length <= 2 ? 0 : std::min(length, size) - 2));
        Check(id.compare(0, id.size(), reinterpret_cast<const char*>(data) + 2, id.size()) == 0);
    }

    const std::string model = classes::PrinterModel(id);
    // The maker and the model, each a part of the ID, and a blank between.
    Check(model.size() <= id.size() + 1);
    const std::string identity = classes::PrinterIdentity(id);
    Check(identity.size() <= id.size() + 1);
    Check(model.empty() || identity.size() == model.size());
    for (const char c : identity) {
        Check(std::isprint(static_cast<unsigned char>(c)) != 0);
    }
    return 0;
}
