// One listing of the ports for every driver of a run: a listing asks the system and is kept, and
// an open by serial number or place looks in the kept listing, so that many drivers opening
// their adapters at once do not each walk every adapter again.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/linux/port_finder.h"

namespace korvo {

class PortListing {
public:
    // `finder` is asked from several threads at once.
    explicit PortListing(std::unique_ptr<PortFinder> finder) : m_finder(std::move(finder)) {}

    // Asks the system now, and keeps what it says.
    std::vector<PortInfo> Fresh();
    // What the last listing said; a fresh one when there has been none.
    std::vector<PortInfo> Kept();
    std::optional<std::string> FindPort(std::string_view description);
    std::optional<PortInfo> Describe(const PortInfo& listed);

private:
    const std::unique_ptr<PortFinder> m_finder;
    std::mutex m_lock;
    std::optional<std::vector<PortInfo>> m_kept;  // under m_lock
};

// A driver's finder over the run's one listing.
class SharedPortFinder : public PortFinder {
public:
    explicit SharedPortFinder(std::shared_ptr<PortListing> listing)
        : m_listing(std::move(listing)) {}

    std::optional<std::string> FindPort(std::string_view description) override {
        return m_listing->FindPort(description);
    }
    std::vector<PortInfo> ListPorts() override { return m_listing->Fresh(); }
    std::vector<PortInfo> KnownPorts() override { return m_listing->Kept(); }
    bool KnownPortsMayBeOld() const override { return true; }
    std::optional<PortInfo> Describe(const PortInfo& listed) override {
        return m_listing->Describe(listed);
    }

private:
    std::shared_ptr<PortListing> m_listing;
};

}  // namespace korvo
