// The fixed table of ports.
#include "link/linux/fixed_port_finder.h"

#include <algorithm>
#include <utility>

namespace korvo {

// Keeps a list of ports in device node order, fixed at construction, and looks a description up by
// walking it from the front. Ports given with equal nodes keep their incoming order.
FixedPortFinder::FixedPortFinder(
    std::map<std::string, std::string, std::less<>> portsByDescription) {
    for (auto& [description, node] : portsByDescription) {
        PortInfo port;
        port.node = node;
        port.description = description;
        m_ports.push_back(std::move(port));
    }
    std::stable_sort(m_ports.begin(), m_ports.end(),
                     [](const PortInfo& a, const PortInfo& b) { return a.node < b.node; });
}

FixedPortFinder::FixedPortFinder(std::vector<PortInfo> ports) : m_ports(std::move(ports)) {
    std::stable_sort(m_ports.begin(), m_ports.end(),
                     [](const PortInfo& a, const PortInfo& b) { return a.node < b.node; });
}

std::optional<std::string> FixedPortFinder::FindPort(std::string_view description) {
    // Nodes were sorted as text, so of two ports with one description, /dev/ttyUSB10 is found
    // before /dev/ttyUSB2.
    for (const PortInfo& port : m_ports) {
        if (port.description == description) {
            return port.node;
        }
    }
    return std::nullopt;
}

}  // namespace korvo
