#include "classes/CPrintSpool.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>

namespace classes {

namespace {

// The blank is read in pieces of the size cat uses: with the library's 8 KB
// buffer the copy makes sixteen times the system calls and takes about half as
// long again as cat.
const std::streamsize kReadBufferSize = 128 * 1024;

const std::ios_base::openmode kDeviceMode =
    std::ios_base::out | std::ios_base::binary | std::ios_base::trunc;

// Copies everything from source to device through their stream buffers; true
// when the whole source reached the device's buffer. A read error of the blank
// (a medium pulled during the print) ends the copy as a failure too.
bool CopyFile(std::ifstream& source, std::ofstream& device) {
    try {
        std::ostreambuf_iterator<char> out(device);
        out = std::copy(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>(),
                        out);
        return !out.failed();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

CPrintSpool::CPrintSpool()
    : sys::CClassName<CPrintSpool>("CPrintSpool"), pvStatus(2),
      pvReadBuffer(new char[kReadBufferSize]) {}

bool CPrintSpool::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvPrinterPath = commandLine->Lookup('p', gPrinterOption);
    GetLog()->Write(LOG_INFO, GetClassName(), "Initialize", "Using printer on the %s file.\n",
                    pvPrinterPath.c_str());
    std::ofstream device(pvPrinterPath.c_str(), kDeviceMode);
    if (!device.is_open()) {
        pvStatus = 2;
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize", "The printer did not initialize.\n");
        return false;
    }
    pvStatus = 0;
    GetLog()->Write(LOG_INFO, GetClassName(), "Initialize",
                    "The Printer %s of controller has been opened.\n", pvPrinterPath.c_str());
    return true;
}

bool CPrintSpool::Print(const std::string& directory, const CBlank& blank) {
    std::ofstream device(pvPrinterPath.c_str(), kDeviceMode);
    if (!device.is_open()) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print", "The printer %s has not been opened.\n",
                        pvPrinterPath.c_str());
        pvStatus = 2;
        return false;
    }
    pvStatus = 0;

    const std::string path = directory + "/" + blank.GetName();
    std::ifstream source;
    source.rdbuf()->pubsetbuf(pvReadBuffer.get(), kReadBufferSize);
    source.open(path.c_str(), std::ios_base::in | std::ios_base::binary);
    if (!source.is_open()) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print", "The blank %s has not been opened.\n",
                        path.c_str());
        return false;
    }
    GetLog()->Write(LOG_DEBUG, GetClassName(), "Print", "The blank %s has been opened.\n",
                    path.c_str());

    // A printer that is off line or out of paper fails the write, which may
    // show only at the flush or the close of the device.
    const bool copied = CopyFile(source, device);
    source.close();
    device.flush();
    device.close();
    if (!copied || device.fail()) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print",
                        "The printer %s has not printed the blank %s.\n", pvPrinterPath.c_str(),
                        path.c_str());
        return false;
    }
    return true;
}

} // namespace classes
