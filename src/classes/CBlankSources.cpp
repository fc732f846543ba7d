// Placeholder until blank storage lands: no blanks are ever found.
#include "classes/CBlankSources.h"

namespace classes {

CBlankSources::CBlankSources() : sys::CClassName<CBlankSources>("CBlankSources") {}

bool CBlankSources::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvDirectory = commandLine->Lookup('s', gSourcesOption);
    return true;
}

int CBlankSources::MountStorage() {
    return GetCount();
}

int CBlankSources::UmountStorage() {
    pvBlanks.clear();
    return GetCount();
}

CBlank* CBlankSources::FindBlank(const int&) {
    return nullptr;
}

} // namespace classes
