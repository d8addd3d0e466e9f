// The handle table and the checks of each driver call's arguments; the port does the work.
#include "link/linux/linux_tty_driver.h"

#include <string_view>
#include <system_error>
#include <utility>

namespace korvo {

// Maps driver handles to open tty ports and passes calls on to the port behind the handle. An open
// turns the caller's name for an adapter into a device node, opens that node and files the port in
// a map under a new number; later calls look it up there, checking the handle before their other
// arguments, and a close erases the entry. Listing is separate: the detail and place calls read by
// index from the snapshot the last listing took, so a listing has to come first.
LinuxTtyDriver::LinuxTtyDriver(std::unique_ptr<PortFinder> finder, std::filesystem::path sysfsRoot)
    : m_finder(std::move(finder)), m_sysfsRoot(std::move(sysfsRoot)) {}

// The pointer is borrowed from the map's entry and dangles once FT_Close erases that handle.
TtyPort* LinuxTtyDriver::Find(FtHandle handle) {
    const auto found = m_ports.find(handle);
    return found == m_ports.end() ? nullptr : found->second.port.get();
}

// Scans the open ports by node text. 0 can stand for "not open" because handles are counted from
// 1.
FtHandle LinuxTtyDriver::HandleOfNode(const std::string& node) const {
    for (const auto& [handle, open] : m_ports) {
        if (open.node == node) {
            return handle;
        }
    }
    return 0;
}

// A description goes straight to the finder. Serial numbers and locations are matched here, first
// against the ports the finder already knows and then against a new listing. `arg` must not be
// null; FT_OpenEx checks that.
std::optional<std::string> LinuxTtyDriver::NodeFor(const char* arg, std::uint32_t flags) {
    if (flags == kFtOpenByDescription) {
        return m_finder->FindPort(arg);
    }
    const std::string_view wanted(arg);
    // Any other link to the node (/dev/serial/by-id/...) names it too.
    std::error_code error;
    // The overload with an error code keeps a name that does not exist from throwing; the link
    // comparison below is then skipped, while the plain text comparisons still run.
    const std::filesystem::path resolved = flags == kFtOpenByLocation
                                               ? std::filesystem::canonical(arg, error)
                                               : std::filesystem::path();
    const auto find = [&](const std::vector<PortInfo>& ports) -> std::optional<PortInfo> {
        for (const PortInfo& port : ports) {
            // An empty serial number or by-path name never matches, so an empty `arg` cannot pick
            // an adapter that merely lacks one. For a location, a link that resolves to
            // /dev/ttyUSB0 matches the port whose node is /dev/ttyUSB0.
            const bool match = flags == kFtOpenBySerialNumber
                                   ? !port.serialNumber.empty() && port.serialNumber == wanted
                                   : port.node == wanted ||
                                         (!port.byPath.empty() && port.byPath == wanted) ||
                                         (!error && !resolved.empty() && resolved == port.node);
            if (match) {
                return port;
            }
        }
        return std::nullopt;
    };
    // The listing the finder kept, when its node is still the adapter's: a node freed by one
    // adapter may have been given to another since.
    if (std::optional<PortInfo> port = find(m_finder->KnownPorts())) {
        // A location match is taken as it stands; a serial number match is too, unless the finder
        // says its listing may be old.
        if (flags != kFtOpenBySerialNumber || !m_finder->KnownPortsMayBeOld()) {
            return port->node;
        }
        const std::optional<PortInfo> now = m_finder->Describe(*port);
        // If the node now reports another serial number, or nothing, the search falls through to
        // the new listing.
        if (now && now->serialNumber == wanted) {
            return port->node;
        }
    }
    const std::optional<PortInfo> port = find(m_finder->ListPorts());
    return port ? std::optional<std::string>(port->node) : std::nullopt;
}

FtStatus LinuxTtyDriver::FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) {
    // Compared for equality, so a combination of flags is refused as well.
    const bool knownFlag = flags == kFtOpenByDescription || flags == kFtOpenBySerialNumber ||
                           flags == kFtOpenByLocation;
    if (arg == nullptr || handle == nullptr || !knownFlag) {
        return kPortFailed;
    }
    const auto path = NodeFor(arg, flags);
    if (!path) {
        return kFtDeviceNotFound;
    }
    std::unique_ptr<TtyPort> port;
    const FtStatus status = TtyPort::Open(*path, port);
    if (status != kFtOk) {
        return status;
    }
    // A number is taken only after the port has opened, so failed opens use none up. Open, close
    // and open again gives 1, then 2.
    const FtHandle opened = m_nextHandle++;
    m_ports.emplace(opened, OpenPort{std::move(port), *path});
    *handle = opened;
    return kFtOk;
}

FtStatus LinuxTtyDriver::FT_CreateDeviceInfoList(std::uint32_t* count) {
    if (count == nullptr) {
        return kPortFailed;
    }
    // Replaces the earlier snapshot, so indexes from an older listing may now mean other ports.
    m_listed = m_finder->ListPorts();
    *count = static_cast<std::uint32_t>(m_listed.size());
    return kFtOk;
}

FtStatus LinuxTtyDriver::FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                                std::uint32_t* type, std::uint32_t* id,
                                                std::uint32_t* locationId, char* serialNumber,
                                                char* description, FtHandle* handle) {
    if (index >= m_listed.size()) {
        return kFtDeviceNotFound;
    }
    const PortInfo& port = m_listed[index];
    // Looked up at the time of the call, not stored in the snapshot: a port this driver opened
    // after the listing is still reported as open.
    const FtHandle openHere = HandleOfNode(port.node);
    if (flags != nullptr) {
        *flags = openHere != 0 ? kFtFlagOpened : 0;
    }
    if (type != nullptr) {
        *type = kDeviceTypeUnknown;
    }
    if (id != nullptr) {
        *id = port.usbId;
    }
    if (locationId != nullptr) {
        *locationId = 0;
    }
    CopyDeviceText(port.serialNumber, serialNumber, kFtSerialNumberBytes);
    CopyDeviceText(port.description, description, kFtDescriptionBytes);
    if (handle != nullptr) {
        *handle = openHere;
    }
    return kFtOk;
}

FtStatus LinuxTtyDriver::GetDevicePlace(std::uint32_t index, std::string* place,
                                        std::string* alias) {
    // Uses the same snapshot as FT_GetDeviceInfoDetail, so one index means the same port in both.
    if (index >= m_listed.size()) {
        return kFtDeviceNotFound;
    }
    if (place != nullptr) {
        *place = m_listed[index].node;
    }
    if (alias != nullptr) {
        *alias = m_listed[index].byPath;
    }
    return kFtOk;
}

FtStatus LinuxTtyDriver::FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) {
    TtyPort* port = Find(handle);
    return port == nullptr ? kFtInvalidHandle : port->SetRate(bitsPerSecond);
}

FtStatus LinuxTtyDriver::FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t,
                                           std::uint8_t) {
    TtyPort* port = Find(handle);
    if (port == nullptr) {
        return kFtInvalidHandle;
    }
    return flow == kFtFlowNone ? port->SetNoFlowControl() : kPortFailed;
}

FtStatus LinuxTtyDriver::FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    TtyPort* port = Find(handle);
    return port == nullptr ? kFtInvalidHandle : port->SetLatencyTimer(milliseconds, m_sysfsRoot);
}

FtStatus LinuxTtyDriver::FT_SetUSBParameters(FtHandle handle, std::uint32_t, std::uint32_t) {
    return Find(handle) == nullptr ? kFtInvalidHandle : kFtOk;
}

FtStatus LinuxTtyDriver::FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                                   std::uint8_t stopBits, std::uint8_t parity) {
    TtyPort* port = Find(handle);
    if (port == nullptr) {
        return kFtInvalidHandle;
    }
    // All three values must match; 7 data bits with no parity and 1 stop bit, for example, fails
    // without touching the port.
    const bool eightNoneOne =
        wordLength == kWordLength8 && stopBits == kStopBits1 && parity == kParityNone;
    return eightNoneOne ? port->SetEightNoneOne() : kPortFailed;
}

FtStatus LinuxTtyDriver::FT_SetChars(FtHandle handle, std::uint8_t, std::uint8_t, std::uint8_t,
                                     std::uint8_t) {
    return Find(handle) == nullptr ? kFtInvalidHandle : kFtOk;
}

FtStatus LinuxTtyDriver::FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                                        std::uint32_t writeMilliseconds) {
    TtyPort* port = Find(handle);
    if (port == nullptr) {
        return kFtInvalidHandle;
    }
    port->SetTimeouts(std::chrono::milliseconds{readMilliseconds},
                      std::chrono::milliseconds{writeMilliseconds});
    return kFtOk;
}

FtStatus LinuxTtyDriver::FT_Purge(FtHandle handle, std::uint32_t mask) {
    TtyPort* port = Find(handle);
    if (port == nullptr) {
        return kFtInvalidHandle;
    }
    // Clearing just one direction is refused, as the mask must equal kFtPurgeRxTx exactly.
    return mask == kFtPurgeRxTx ? port->Purge() : kPortFailed;
}

FtStatus LinuxTtyDriver::FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                                  std::uint32_t* written) {
    TtyPort* port = Find(handle);
    if (port == nullptr) {
        return kFtInvalidHandle;
    }
    // A null buffer is accepted when there is nothing to write, but `written` is required, since
    // it is dereferenced for the port to fill in.
    if ((buffer == nullptr && count > 0) || written == nullptr) {
        return kPortFailed;
    }
    return port->Write(buffer, count, *written);
}

FtStatus LinuxTtyDriver::FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                                 std::uint32_t* received) {
    TtyPort* port = Find(handle);
    if (port == nullptr) {
        return kFtInvalidHandle;
    }
    if ((buffer == nullptr && count > 0) || received == nullptr) {
        return kPortFailed;
    }
    return port->Read(buffer, count, *received);
}

FtStatus LinuxTtyDriver::FT_Close(FtHandle handle) {
    // Erasing the entry destroys the TtyPort it owns. A second close of the same handle erases
    // nothing and gets kFtInvalidHandle.
    return m_ports.erase(handle) == 1 ? kFtOk : kFtInvalidHandle;
}

}  // namespace korvo
