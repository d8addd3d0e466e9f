// Only the kept listing is under the lock: the finder is asked outside it, by several drivers at
// once when they ask at once, as each would without the shared listing.
#include "link/linux/shared_port_list.h"

namespace korvo {

std::vector<PortInfo> PortListing::Fresh() {
    std::vector<PortInfo> ports = m_finder->ListPorts();
    std::lock_guard<std::mutex> lock(m_lock);
    m_kept = ports;
    return ports;
}

std::vector<PortInfo> PortListing::Kept() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_kept) {
            return *m_kept;
        }
    }
    return Fresh();
}

std::optional<std::string> PortListing::FindPort(std::string_view description) {
    return m_finder->FindPort(description);
}

std::optional<PortInfo> PortListing::Describe(const PortInfo& listed) {
    return m_finder->Describe(listed);
}

}  // namespace korvo
