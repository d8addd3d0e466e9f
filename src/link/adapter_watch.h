// Adapters coming and going: the system tells, where it can, so that a watcher needs no timer of
// its own to see a new one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace korvo {

class AdapterWatch {
public:
    virtual ~AdapterWatch() = default;
    // Waits up to `timeout` for an adapter to be plugged in or pulled out: true when one may
    // have been, false when the time ran out with none.
    virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;
};

// Makes a watch; the platform gives one (MakeAdapterWatch), tests their own. Null, or a factory
// that makes null: the system tells nothing, and the adapters are listed on a timer.
using AdapterWatchFactory = std::function<std::unique_ptr<AdapterWatch>()>;

}  // namespace korvo
