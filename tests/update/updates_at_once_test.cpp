// Whole updates side by side in one process, one thread each: every update has its own state
// record, window, controller, link and emulated board, and they share only the image. Each
// board must end equal to the image. Built and run under ThreadSanitizer too, which reports any
// state the updates share behind the scenes.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "board/emulated_board.h"
#include "flash_through_backend.h"
#include "sample_image.h"

namespace korvo::testing {
namespace {

class UpdatesAtOnce : public ::testing::TestWithParam<int> {};

TEST_P(UpdatesAtOnce, EachBoardEndsEqualToTheImage) {
    const PlainImage image = MakePlainImage();
    const int count = GetParam();
    std::vector<std::unique_ptr<EmulatedBoard>> boards;
    for (int i = 0; i < count; ++i) {
        boards.push_back(std::make_unique<EmulatedBoard>());
        boards.back()->serialNumber = "KORVO00" + std::to_string(i + 1);
    }
    {
        std::vector<std::jthread> updates;
        for (auto& board : boards) {
            updates.emplace_back([&image, &board] { FlashThroughBackend(*board, image); });
        }
    }
    for (const auto& board : boards) {
        SCOPED_TRACE(board->serialNumber);
        const auto& flash = board->loader().flash();
        ExpectUpdatedFlash(std::vector<std::uint8_t>(flash.begin(), flash.end()), image);
        EXPECT_FALSE(board->isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, UpdatesAtOnce, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Updates"; });

}  // namespace
}  // namespace korvo::testing
