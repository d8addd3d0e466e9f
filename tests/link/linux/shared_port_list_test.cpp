// Drivers that share one listing of the ports: an open by serial number looks in the kept
// listing and asks the system again only when the listing does not hold the adapter, or when
// its node is no longer the adapter's (a node freed by one adapter given to another).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/linux/linux_tty_driver.h"
#include "link/linux/shared_port_list.h"
#include "link/serial_link.h"
#include "pty_pair.h"

namespace korvo {
namespace {

// The system as a test sets it: the ports it lists now, and how often it was asked.
class SystemPorts : public PortFinder {
public:
    std::optional<std::string> FindPort(std::string_view) override { return std::nullopt; }
    std::vector<PortInfo> ListPorts() override {
        ++listings;
        return now;
    }
    std::optional<PortInfo> Describe(const PortInfo& listed) override {
        ++descriptions;
        for (const PortInfo& port : now) {
            if (port.node == listed.node) {
                return port;
            }
        }
        return std::nullopt;
    }

    std::vector<PortInfo> now;
    int listings = 0;
    int descriptions = 0;
};

PortInfo Port(const test::PtyPair& pty, const std::string& serial) {
    return {pty.portPath(), "", std::string(kAdapterDescriptions[0]), serial, 0x04036001, ""};
}

struct SharedCase {
    std::string name;
    // Which of the two ports holds which adapter: at the listing, then at the open ("" none).
    std::vector<std::string> listed;
    std::vector<std::string> now;
    int opened;        // the port the open of "WANTED" reaches; -1: none
    int listingsMore;  // listings the open asked for
};

class SharedPortListOpen : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedPortListOpen, ReachesTheAdaptersPortAsItIsNow) {
    const SharedCase& c = GetParam();
    const test::PtyPair ports[2];
    ASSERT_TRUE(ports[0].isOpen() && ports[1].isOpen());
    auto system = std::make_unique<SystemPorts>();
    SystemPorts& seen = *system;
    const auto fill = [&](const std::vector<std::string>& serials) {
        std::vector<PortInfo> list;
        for (std::size_t i = 0; i < serials.size(); ++i) {
            if (!serials[i].empty()) {
                list.push_back(Port(ports[i], serials[i]));
            }
        }
        return list;
    };
    auto listing = std::make_shared<PortListing>(std::move(system));
    LinuxTtyDriver lister(std::make_unique<SharedPortFinder>(listing));
    LinuxTtyDriver opener(std::make_unique<SharedPortFinder>(listing));
    seen.now = fill(c.listed);
    std::uint32_t count = 0;
    ASSERT_EQ(lister.FT_CreateDeviceInfoList(&count), kFtOk);
    seen.now = fill(c.now);
    const int listingsBefore = seen.listings;

    FtHandle handle = 0;
    const FtStatus status = opener.FT_OpenEx("WANTED", kFtOpenBySerialNumber, &handle);
    EXPECT_EQ(seen.listings - listingsBefore, c.listingsMore);
    if (c.opened < 0) {
        EXPECT_EQ(status, kFtDeviceNotFound);
        return;
    }
    ASSERT_EQ(status, kFtOk);
    const std::uint8_t byte = 0x5A;
    std::uint32_t written = 0;
    ASSERT_EQ(opener.FT_Write(handle, &byte, 1, &written), kFtOk);
    EXPECT_EQ(ports[c.opened].TakeFromPort(1, std::chrono::milliseconds(2000)),
              std::vector<std::uint8_t>{byte});
    EXPECT_TRUE(ports[1 - c.opened].TakeFromPort(1, std::chrono::milliseconds(50)).empty());
    opener.FT_Close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedPortListOpen,
    ::testing::Values(
        SharedCase{"AsListed", {"WANTED", "OTHER"}, {"WANTED", "OTHER"}, 0, 0},
        SharedCase{"ItsNodeGivenToAnother", {"WANTED", ""}, {"OTHER", "WANTED"}, 1, 1},
        SharedCase{"PluggedInAfterTheListing", {"OTHER", ""}, {"OTHER", "WANTED"}, 1, 1},
        SharedCase{"PulledOutSinceTheListing", {"WANTED", ""}, {"", ""}, -1, 1},
        SharedCase{"NowhereAtAll", {"OTHER", ""}, {"OTHER", ""}, -1, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo
