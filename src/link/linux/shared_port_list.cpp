#include "link/linux/shared_port_list.h"

namespace korvo {

std::vector<PortInfo> PortListing::Fresh() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_kept = m_finder->ListPorts();
    return *m_kept;
}

std::vector<PortInfo> PortListing::Kept() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_kept) {
        m_kept = m_finder->ListPorts();
    }
    return *m_kept;
}

std::optional<std::string> PortListing::FindPort(std::string_view description) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_finder->FindPort(description);
}

std::optional<PortInfo> PortListing::Describe(const PortInfo& listed) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_finder->Describe(listed);
}

}  // namespace korvo
