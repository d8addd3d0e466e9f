// Fuzz target: a whole update (start-up, "Find Device", "Flash Device") on the emulated board
// under a fault script that the input spells out, judged as the fault campaign judges its runs.
// A script with exactly one byte fault must end "Flash Complete!" with the board equal to the
// image. Each fault takes six input bytes: what and where (side and kind of a byte changed, lost
// or added, or a short read, a read status, a failing call), a position, and a value. A last byte
// that makes no whole fault picks the loader: its variant (low four bits), the pause after which
// it forgets a half-received command if it does (next two), and the image with command pairs
// (bit 6).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "update_scenario.h"

namespace {

constexpr int kMostFaults = 4;
constexpr std::size_t kFaultBytes = 6;
constexpr std::uint8_t kPairsImageBit = 0x40;

const korvo::testing::CampaignFixture& Fixture(bool pairsImage) {
    static const korvo::testing::CampaignFixture stepped;
    static const korvo::testing::CampaignFixture pairs(korvo::testing::MakeCommandPairsImage());
    return pairsImage ? pairs : stepped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvo;
    using namespace korvo::testing;
    const std::size_t scriptBytes = size - size % kFaultBytes;
    const std::uint8_t loader = scriptBytes < size ? data[size - 1] : 0;
    const CampaignFixture& fixture = Fixture((loader & kPairsImageBit) != 0);
    fuzz::FuzzInput input(std::span<const std::uint8_t>(data, scriptBytes));
    UpdateScenario scenario(fixture, loader % kLoaderVariants, ForgetPauseOf(loader));
    // KORVO_FUZZ_TRACE=1 with an input file as the argument prints that run's trace.
    const bool trace = std::getenv("KORVO_FUZZ_TRACE") != nullptr;
    if (trace) {
        scenario.RecordTrace();
    }
    int byteFaults = 0;
    for (int i = 0; i < kMostFaults && !input.Exhausted(); ++i) {
        const std::uint8_t what = input.Byte();
        const std::uint32_t where = input.Word32();
        const std::uint8_t value = input.Byte();
        switch (what % 6) {
            case 0:
            case 1:
            case 2: {
                ByteFault fault;
                fault.side = static_cast<FaultSide>(what % 3);
                fault.kind = static_cast<FaultKind>((what / 6) % 3);
                fault.position = where % fixture.layout.StreamBytes(fault.side);
                fault.value = value;
                scenario.AddByteFault(fault);
                ++byteFaults;
                break;
            }
            case 3:
                scenario.board().LimitRead(static_cast<int>(where % 800) + 1, value * 8U);
                break;
            case 4:
                scenario.board().ReadStatus(static_cast<int>(where % 800) + 1,
                                            value % 2 == 0 ? kFtIoError : kFtOtherError);
                break;
            default:
                scenario.board().FailCall(static_cast<DriverCall>(value % 12),
                                          static_cast<int>(where % 300) + 1, kFtOtherError);
                break;
        }
    }
    if (byteFaults == 1 && input.Exhausted() && scriptBytes == kFaultBytes) {
        scenario.ExpectRecovery();
    }
    const Outcome outcome = scenario.Run();
    if (trace) {
        std::fprintf(stderr, "%s", scenario.Trace().c_str());
    }
    FUZZ_CHECK(!outcome.falseSuccess,
               "\"Flash Complete!\" over a board that differs from the image");
    if (!outcome.violations.empty()) {
        std::string all;
        for (const auto& v : outcome.violations) {
            all += v + "; ";
        }
        FUZZ_CHECK(outcome.violations.empty(), all.c_str());
    }
    return 0;
}
