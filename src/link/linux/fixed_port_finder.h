// A port finder with a fixed table of ports, for tests and for pointing the driver at a
// pseudo-terminal such as the board emulator's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/linux/port_finder.h"

namespace korvo {

class FixedPortFinder : public PortFinder {
public:
    // One port for each description, with no serial number.
    explicit FixedPortFinder(std::map<std::string, std::string, std::less<>> portsByDescription);
    // The ports as given; they are listed in device node order.
    explicit FixedPortFinder(std::vector<PortInfo> ports);

    // Returns the node of the first port listed with `description`, or nothing.
    std::optional<std::string> FindPort(std::string_view description) override;
    std::vector<PortInfo> ListPorts() override { return m_ports; }

private:
    std::vector<PortInfo> m_ports;
};

}  // namespace korvo
