// Two emulated boards behind the fallback driver: each open goes to the first backend that has
// the adapter, the second is made only when needed, and every handle reaches the board that
// opened it although both boards use the same handle number.
#include <gtest/gtest.h>

#include <memory>

#include "board/emulated_board.h"
#include "link/fallback_driver.h"

namespace korvo::testing {
namespace {

// The fixture hands the driver one board straight away and a lambda that makes another, and keeps
// raw pointers to both so that a test can read their transcripts after ownership has moved into
// the driver. The lambda looks at the fixture's members when it runs, so a test must set them
// before the first open that misses on the first board. Tests open by description, then check
// which board recorded the call and how often the lambda ran.
constexpr const char* kFendral = "Fendral Serial Link";
constexpr const char* kGeneric = "FT232R USB UART";

class FallbackOverTwoBoards : public ::testing::Test {
protected:
    FallbackOverTwoBoards() {
        auto firstBoard = std::make_unique<EmulatedBoard>();
        // Taken before the move below empties firstBoard; the pointer is good only while the
        // driver keeps the board.
        first = firstBoard.get();
        driver = std::make_unique<FallbackDriver>(
            std::move(firstBoard), [this]() -> std::unique_ptr<SerialDriver> {
                // Counted ahead of the availability check, so a run that yields nullptr counts as
                // well.
                ++secondMade;
                if (!secondAvailable) {
                    return nullptr;
                }
                auto board = std::make_unique<EmulatedBoard>();
                board->descriptions = secondDescriptions;
                second = board.get();
                return board;
            });
    }

    FtStatus Open(const char* description, FtHandle* handle) {
        return driver->FT_OpenEx(description, kFtOpenByDescription, handle);
    }

    EmulatedBoard* first = nullptr;
    EmulatedBoard* second = nullptr;
    bool secondAvailable = true;
    std::vector<std::string> secondDescriptions{kGeneric};
    int secondMade = 0;
    // Declared last, so it is destroyed first, while the members its lambda reaches through `this`
    // still exist.
    std::unique_ptr<FallbackDriver> driver;
};

TEST_F(FallbackOverTwoBoards, AnAdapterOnTheFirstBackendIsOpenedThereAndTheSecondIsNeverMade) {
    FtHandle handle = 0;
    ASSERT_EQ(Open(kFendral, &handle), kFtOk);
    EXPECT_NE(handle, 0U);
    EXPECT_EQ(driver->FT_SetBaudRate(handle, 125000), kFtOk);
    EXPECT_EQ(first->transcript().back().call, DriverCall::SetBaudRate);
    EXPECT_EQ(secondMade, 0);
    EXPECT_EQ(driver->second(), nullptr);
}

TEST_F(FallbackOverTwoBoards, EachHandleReachesTheBoardThatOpenedItThoughBothUseOneNumber) {
    FtHandle onFirst = 0;
    FtHandle onSecond = 0;
    ASSERT_EQ(Open(kFendral, &onFirst), kFtOk);
    ASSERT_EQ(Open(kGeneric, &onSecond), kFtOk) << "the first board lacks it; the second has it";
    ASSERT_NE(second, nullptr);
    EXPECT_NE(onFirst, onSecond);

    EXPECT_EQ(driver->FT_SetLatencyTimer(onSecond, 2), kFtOk);
    EXPECT_EQ(second->transcript().back().call, DriverCall::SetLatencyTimer);
    EXPECT_EQ(first->transcript().back().call, DriverCall::OpenEx);
    EXPECT_EQ(driver->FT_SetBaudRate(onFirst, 125000), kFtOk);
    EXPECT_EQ(first->transcript().back().call, DriverCall::SetBaudRate);
    EXPECT_EQ(second->transcript().back().call, DriverCall::SetLatencyTimer);

    EXPECT_EQ(driver->FT_Close(onSecond), kFtOk);
    EXPECT_FALSE(second->isOpen());
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(driver->FT_Purge(onSecond, kFtPurgeRxTx), kFtNoHandleStatus);
    EXPECT_EQ(driver->FT_Purge(onFirst, kFtPurgeRxTx), kFtOk);
    EXPECT_EQ(secondMade, 1);
}

TEST_F(FallbackOverTwoBoards, NoAdapterAnywhereFailsTheOpenAndTheSecondIsMadeOnce) {
    first->descriptions = {};
    secondDescriptions = {};
    // A non-zero start value also catches a failed open that stores 0.
    FtHandle handle = 0xDEAD;
    EXPECT_EQ(Open(kFendral, &handle), kFtDeviceNotFound);
    EXPECT_EQ(Open(kGeneric, &handle), kFtDeviceNotFound);
    EXPECT_EQ(handle, 0xDEADU);
    EXPECT_EQ(secondMade, 1);
    // Each of the two failed opens asked the second board once, so it was kept after the first
    // miss.
    EXPECT_EQ(second->callCount(), 2);
}

TEST_F(FallbackOverTwoBoards, WithoutASecondBackendTheFirstsFailureIsPassedOn) {
    secondAvailable = false;
    // This failure hits one open only: the first returns 13 unchanged, the next gets the board's
    // own not-found answer.
    first->FailCall(DriverCall::OpenEx, 1, 13);
    FtHandle handle = 0;
    EXPECT_EQ(Open(kFendral, &handle), 13U);
    EXPECT_EQ(Open(kGeneric, &handle), kFtDeviceNotFound);
    EXPECT_EQ(handle, 0U);
    // Two opens failed but the lambda ran once: a backend that could not be made is not asked for
    // again.
    EXPECT_EQ(secondMade, 1);
}

TEST_F(FallbackOverTwoBoards, UnknownHandlesAreRefusedAndAFailedCloseStillForgetsTheHandle) {
    FtHandle handle = 0;
    ASSERT_EQ(Open(kFendral, &handle), kFtOk);
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    EXPECT_EQ(driver->FT_Read(0, &byte, 1, &count), kFtNoHandleStatus);
    // One open took place, so handle + 1 was never given out.
    EXPECT_EQ(driver->FT_Write(handle + 1, &byte, 1, &count), kFtNoHandleStatus);
    EXPECT_EQ(first->callsOnStaleHandle(), 0);

    first->FailCall(DriverCall::Close, 1, kFtIoError);
    EXPECT_EQ(driver->FT_Close(handle), kFtIoError);
    // The failed close has already dropped the handle, so this read is refused before it reaches
    // the board, whose transcript still ends with Close.
    EXPECT_EQ(driver->FT_Read(handle, &byte, 1, &count), kFtNoHandleStatus);
    EXPECT_EQ(first->transcript().back().call, DriverCall::Close);
}

}  // namespace
}  // namespace korvo::testing
