// Copies blanks to the printer device and keeps the printer status.
#ifndef QUORPEL_CLASSES_CPRINTSPOOL_H
#define QUORPEL_CLASSES_CPRINTSPOOL_H

#include "classes/CBlank.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <boost/scoped_array.hpp>

#include <string>

static const sys::COption gPrinterOption("printer", 'p', 1, "/dev/lp0", "set printer device.");

namespace classes {

class CPrintSpool : public sys::CClassName<CPrintSpool> {
public:
    CPrintSpool();

    bool Initialize(const sys::CCommandLinePtr& commandLine);
    // Copies the blank to the device. A printer that takes no data holds the
    // copy only while running is true (see SetRunning): once it is cleared the
    // copy stops within a second and the print fails.
    bool Print(const std::string& directory, const CBlank& blank);
    // 0 when the device opened at the last attempt, 2 when it did not.
    int GetStatus() const { return pvStatus; }
    bool ClearQueue() { return true; }
    // The flag that a stop signal clears; running must outlive the spool.
    void SetRunning(const bool& running) { pvRunning = &running; }

private:
    // Opens the device for writing without blocking; -1 when it cannot be
    // opened (a named pipe that nobody reads counts so after a short wait).
    int pvOpenDevice() const;
    // Writes size bytes to the device, waiting for it in slices of at most a
    // second; false on a write error or when running was cleared.
    bool pvWriteAll(int device, const char* data, size_t size) const;
    bool pvIsRunning() const { return *static_cast<const volatile bool*>(pvRunning); }

    int pvStatus;
    std::string pvPrinterPath;
    // The block that carries the blank to the device.
    boost::scoped_array<char> pvReadBuffer;
    const bool* pvRunning;
};

} // namespace classes

#endif
