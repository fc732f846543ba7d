// Placeholder until the controller link lands: the port is never opened.
#include "classes/CPrintControl.h"

namespace classes {

CPrintControl::CPrintControl()
    : sys::CClassName<CPrintControl>("CPrintControl"), pvIsSettingsSaved(false), pvSavedSettings() {
}

CPrintControl::~CPrintControl() {}

bool CPrintControl::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvPortPath = commandLine->Lookup('c', gControllerOption);
    return true;
}

int CPrintControl::OpenDescriptor() {
    return -1;
}
void CPrintControl::ReadNormalData() {}
int CPrintControl::ReopenOnError() {
    return -1;
}
int CPrintControl::ReopenOnHangUp() {
    return -1;
}
int CPrintControl::ReopenOnInvalid() {
    return -1;
}

} // namespace classes
