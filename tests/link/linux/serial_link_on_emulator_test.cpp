// The serial link over the Linux tty driver and the board emulator program: opening with the
// real set-up calls and time-outs, the bytes left after the opening drain, and one exchange.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"
#include "link/serial_link.h"
#include "pty_board.h"
#include "state/updater_state.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// SerialLink needs an EventPump, and with no window here there is nothing to pump.
class NoWindowEvents : public EventPump {
public:
    void PumpEvents() override {}
};

class SerialLinkOnEmulator : public ::testing::Test {
protected:
    void StartBoard(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(m_board.Start(KORVO_BOARD_EMULATOR, arguments));
        // Only the first description names the board: the link must not need the second.
        m_driver = std::make_unique<LinuxTtyDriver>(
            std::make_unique<FixedPortFinder>(std::map<std::string, std::string, std::less<>>{
                {std::string(kAdapterDescriptions[0]), m_board.portPath()}}));
        // The link is built on the state, driver and pump, so the driver has to exist first.
        m_link = std::make_unique<SerialLink>(*m_state, *m_driver, m_pump);
    }

    // Copies from the front of RxBuffer; `count` must not exceed the buffer's size.
    Bytes Received(std::size_t count) const {
        return Bytes(m_state->RxBuffer.begin(), m_state->RxBuffer.begin() + count);
    }

    // Members are destroyed in reverse order: the link goes before the driver, pump and state it
    // was built on, and the emulator goes last.
    test::EmulatorProcess m_board;
    std::unique_ptr<UpdaterState> m_state = std::make_unique<UpdaterState>();
    NoWindowEvents m_pump;
    std::unique_ptr<LinuxTtyDriver> m_driver;
    std::unique_ptr<SerialLink> m_link;
};

TEST_F(SerialLinkOnEmulator, OpensAfterWaitingOutAQuietBoardAndExchangesIdentify) {
    StartBoard({"--exit-on-close"});
    const auto start = Clock::now();
    m_link->OpenLink();
    // The board sends nothing by itself, so the drain can end only by running into its read
    // time-out.
    EXPECT_GE(Clock::now() - start, kReadTimeout) << "the opening drain did not wait";
    ASSERT_TRUE(m_state->LinkStatus.ok());
    ASSERT_NE(m_state->LinkHandle, 0u);

    StorePadded(m_state->TxBuffer, "GI");
    m_state->TxCount = 2;
    m_link->SendCommand();
    EXPECT_TRUE(m_state->LinkStatus.ok());
    // After SendCommand the buffer starts with the two command bytes; the reply is fetched
    // separately by ReceiveReply, with RxCount set beforehand to the four bytes expected.
    EXPECT_EQ(Received(2), (Bytes{'G', 'I'}));
    m_state->RxCount = 4;
    m_link->ReceiveReply();
    EXPECT_TRUE(m_state->LinkStatus.ok());
    EXPECT_EQ(Received(4), (Bytes{'J', 'D', 0x00, 0x17}));

    m_link->CloseLink();
    EXPECT_EQ(m_state->LinkHandle, 0u);
    // With --exit-on-close the emulator ends once the port is closed, so an exit code of 0 within
    // two seconds shows that CloseLink released it.
    EXPECT_EQ(m_board.WaitForExit(std::chrono::milliseconds{2000}), 0) << "the port stayed open";
}

TEST_F(SerialLinkOnEmulator, OpeningDrainTakesTwentyBannerBytesAndLeavesTheRest) {
    constexpr std::size_t kBannerBytes = 30;
    StartBoard({"--banner", std::to_string(kBannerBytes)});
    m_link->OpenLink();
    ASSERT_TRUE(m_state->LinkStatus.ok());

    // Asks for just what the drain left: with twenty of the 30 taken, that is ten bytes.
    m_state->RxCount = kBannerBytes - kOpeningDrainBytes;
    m_link->ReceiveReply();
    EXPECT_TRUE(m_state->LinkStatus.ok());
    Bytes rest;
    // Starts at the first byte not drained; the modulo repeats the banner text when it is shorter
    // than the banner.
    for (std::size_t i = kOpeningDrainBytes; i < kBannerBytes; ++i) {
        rest.push_back(
            static_cast<std::uint8_t>(PtyBoard::kBannerText[i % PtyBoard::kBannerText.size()]));
    }
    EXPECT_EQ(Received(rest.size()), rest);
}

}  // namespace
}  // namespace korvo
