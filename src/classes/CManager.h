// The daemon's top-level object: owns every subsystem, starts them in order,
// runs the main loop and executes the controller's commands.
#ifndef QUORPEL_CLASSES_CMANAGER_H
#define QUORPEL_CLASSES_CMANAGER_H

#include "classes/CCommandManager.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

namespace classes {

class CBlank;
class CBlankSources;
class CMetrics;
class CPrintSpool;
class CPrintControl;
class CStorageControl;
class CSelectSource;

class CManager : public sys::CClassName<CManager>,
                 public CCommandManager,
                 private boost::noncopyable {
public:
    CManager();
    ~CManager() override;

    // Creates and starts every subsystem; true when the daemon is ready to run.
    bool Inicialize(const sys::CCommandLinePtr& commandLine);
    // Waits for and executes commands until running becomes false (true), or
    // until the controller's line is lost for good (false).
    bool Run(const bool& running);
    int CommandProcess(const unsigned int& command, const int& argument) override;

private:
    int pvPrint(const int& number);
    int pvPageCount(const int& number);
    int pvSheetsCount(const int& number);
    int pvRequest(const int& request);
    // The count of blank number that count reads, or 0 with a warning from
    // function when there is no such blank.
    int pvCount(const int& number, unsigned int (CBlank::*count)() const, const char* function);
    // After a pass of the main loop: false when the controller's line has been
    // dropped; a dropped storage channel is reported once.
    bool pvSourcesAlive();
    // With metrics: takes the values that the subsystems keep into them and
    // has them written when due.
    void pvPublishMetrics();
    // Takes the values that the subsystems keep into the metrics.
    void pvGatherMetrics();

    boost::shared_ptr<CBlankSources> pvBlankSourcesPtr;
    boost::shared_ptr<CPrintSpool> pvPrintSpoolPtr;
    boost::shared_ptr<CPrintControl> pvPrintControlPtr;
    boost::shared_ptr<CStorageControl> pvStorageControlPtr;
    boost::shared_ptr<CSelectSource> pvSelectSourcePtr;
    bool pvStorageLost = false;
    // Only with option 'm'.
    boost::scoped_ptr<CMetrics> pvMetricsPtr;
};

} // namespace classes

#endif
