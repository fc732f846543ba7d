// The daemon's one wait: poll() over the descriptors of every registered
// source, dispatching each reported event to the source that owns it.
#ifndef QUORPEL_CLASSES_CSELECTSOURCE_H
#define QUORPEL_CLASSES_CSELECTSOURCE_H

#include "classes/ICommandSource.h"
#include "sys/CClassName.h"

#include <poll.h>

#include <map>
#include <vector>

namespace classes {

class CSelectSource : public sys::CClassName<CSelectSource> {
public:
    explicit CSelectSource(const int& timeoutSeconds);

    // Opens the source's descriptor and watches it; false when it has none.
    bool AddSource(ICommandSource* source);
    // One wait and the dispatch of its events; false only when poll() failed.
    bool WaitCommand();
    // Whether the last wait ended without any event: an idle second.
    bool WasIdle() const { return pvIdle; }
    size_t GetSourceCount() const { return pvSources.size(); }
    // Whether source is still watched: a source whose recovery failed is not.
    bool IsWatched(const ICommandSource* source) const;

private:
    void pvRebuild();

    int pvTimeout;
    bool pvIdle = false;
    std::map<int, ICommandSource*> pvSources; // sources are not owned
    std::vector<struct pollfd> pvPollList;
};

} // namespace classes

#endif
