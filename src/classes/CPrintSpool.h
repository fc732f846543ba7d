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
    bool Print(const std::string& directory, const CBlank& blank);
    // 0 when the device opened at the last attempt, 2 when it did not.
    int GetStatus() const { return pvStatus; }
    bool ClearQueue() { return true; }

private:
    int pvStatus;
    std::string pvPrinterPath;
    // The stream buffer of the blank being printed.
    boost::scoped_array<char> pvReadBuffer;
};

} // namespace classes

#endif
