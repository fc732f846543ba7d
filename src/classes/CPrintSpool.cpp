// Placeholder until the print spool lands: the printer never opens.
#include "classes/CPrintSpool.h"

namespace classes {

CPrintSpool::CPrintSpool() : sys::CClassName<CPrintSpool>("CPrintSpool"), pvStatus(2) {}

bool CPrintSpool::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvPrinterPath = commandLine->Lookup('p', gPrinterOption);
    return true;
}

bool CPrintSpool::Print(const std::string&, const CBlank&) {
    return false;
}

} // namespace classes
