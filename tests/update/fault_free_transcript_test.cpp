// What a fault-free update sends to the driver, held fixed: start-up, "Find Device" and
// "Flash Device" on the emulated board must make the same driver calls with the same bytes as
// the program always has. A restructuring of the link, the protocol or the update that changes
// a single call, argument or byte changes the digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app_rig.h"
#include "fault_free_update.h"
#include "transcript_digest.h"

namespace korvo::testing {
namespace {

TEST(FaultFreeUpdate, MakesTheSameDriverCallsWithTheSameBytesAsEver) {
    AppRig app;
    app.StartAndFind();
    app.window.Click(Button::FlashDevice);

    ASSERT_TRUE(app.window.boxes.empty()) << app.window.Transcript();
    // Device address A holds image bytes 8 + 2A and 9 + 2A: the 63 blocks went where they belong.
    const auto& flash = app.board.loader().flash();
    EXPECT_TRUE(
        std::equal(app.image.begin() + 8, app.image.begin() + 8 + 63 * 2048, flash.begin()));
    const auto& transcript = app.board.transcript();
    EXPECT_EQ(transcript.size(), kFaultFreeUpdateCalls);
    EXPECT_EQ(app.board.now(), kFaultFreeUpdateTime);
    EXPECT_EQ(DigestOf(transcript), kFaultFreeUpdateDigest)
        << std::hex << "digest 0x" << DigestOf(transcript) << std::dec << " over "
        << transcript.size() << " calls:\n"
        << app.DriverTranscript();
}

}  // namespace
}  // namespace korvo::testing
