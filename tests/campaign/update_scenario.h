// One whole update (start-up, "Find Device", "Flash Device") on the emulated board with scripted
// faults, judged against the updater's promises. Shared by the fault campaign and the fuzzer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/updater_controller.h"
#include "board/emulated_board.h"
#include "fake_window.h"
#include "sample_image.h"

namespace korvo::testing {

// A seeded source whose draws are the same with every compiler and standard library: only the
// engine's raw output is used, never the library's distributions.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : m_engine(seed) {}
    std::uint64_t Next() { return m_engine(); }
    // An integer from low to high, both included.
    int Uniform(int low, int high);
    bool Chance(double p);

private:
    std::mt19937_64 m_engine;
};

// Where a byte fault lands: on the way to the board (the loader receives it, its echo carries
// it back), on the echo alone, or in the loader's answer.
enum class FaultSide { Received, Echo, Answer };
enum class FaultKind { Change, Lose, Add };

const char* FaultSideName(FaultSide side);
const char* FaultKindName(FaultKind kind);

struct ByteFault {
    FaultSide side = FaultSide::Received;
    FaultKind kind = FaultKind::Change;
    std::size_t position = 0;  // in the side's byte stream of a fault-free update, from the check
    std::uint8_t value = 0;    // the changed byte's new value, or the added byte
};

// The byte streams of a fault-free update from the device check's identify on: every write the
// host makes and every answer of the loader, in order.
struct UpdateLayout {
    struct Piece {
        int occurrence;     // of its write (counted over the whole run) or of its answer kind
        char answerKind;    // 'G', 'W' or 'R' for answers
        std::size_t first;  // position of its first byte in its stream
        std::size_t size;
    };
    std::vector<Piece> writes;
    std::vector<Piece> answers;
    std::size_t writeBytes = 0;
    std::size_t answerBytes = 0;

    std::size_t StreamBytes(FaultSide side) const {
        return side == FaultSide::Answer ? answerBytes : writeBytes;
    }
};

// The loaders the protocol allows: every choice it leaves open (LoaderChoices, and whether a
// half-received command is forgotten after a pause), taken one way or the other. Variant 0 is the
// board model's default; bit 1 wraps at the flash's end, bit 2 forgets after a pause, bit 4
// answers a read of length 0 with 65,536 units, bit 8 drops a non-partner byte with its letter.
inline constexpr int kLoaderVariants = 16;
// The pauses after which a loader that forgets does so: shorter than the updater's wait for a
// quiet line, between that and two such waits, and longer than both. Scenario n takes the
// (n / 16)-th in turn, so that each variant meets each pause.
inline constexpr std::array<EmulatedBoard::Clock, 4> kForgetPauses{
    EmulatedBoard::Clock{20'000}, EmulatedBoard::Clock{100'000}, EmulatedBoard::Clock{300'000},
    EmulatedBoard::Clock{1'000'000}};
inline constexpr EmulatedBoard::Clock kForgetPause = kForgetPauses[1];
inline EmulatedBoard::Clock ForgetPauseOf(long scenario) {
    return kForgetPauses[static_cast<std::size_t>(scenario / kLoaderVariants) %
                         kForgetPauses.size()];
}
inline bool VariantForgets(int variant) {
    return (variant & 2) != 0;
}
std::string LoaderVariantName(int variant);
void UseLoaderVariant(EmulatedBoard& board, int variant,
                      EmulatedBoard::Clock forgetPause = kForgetPause);

// What every scenario shares: the image, its stored form, and the fault-free layout.
struct CampaignFixture {
    PlainImage image;
    std::vector<std::uint8_t> stored;
    UpdateLayout layout;
    explicit CampaignFixture(const PlainImage& image = MakePlainImage());
};

enum class Ending { Completed, FlashFailed, StartUpStopped, ConnectionLost, Other };

struct Outcome {
    Ending ending = Ending::Other;
    bool falseSuccess = false;
    std::vector<std::string> violations;
};

class UpdateScenario {
public:
    // A scenario on loader variant `variant` (see kLoaderVariants); a loader that forgets does so
    // after `forgetPause`.
    explicit UpdateScenario(const CampaignFixture& fixture, int variant = 0,
                            EmulatedBoard::Clock forgetPause = kForgetPause);
    ~UpdateScenario();

    EmulatedBoard& board() { return m_board; }
    FakeWindow& window() { return m_window; }

    // Adds one byte fault at its place in the fault-free layout.
    void AddByteFault(const ByteFault& fault);
    // Two faults on the host's write `occurrence`: one on its way to the board at `received`, and
    // one in its echo at `echoed`, whose value (changed to or added) is the byte that the first
    // replaced or removed, so that the two may cancel in the echo.
    void AddFaultPair(int occurrence, FaultKind receivedKind, std::size_t received,
                      std::uint8_t value, FaultKind echoKind, std::size_t echoed);
    // Random faults of every kind the campaign knows (wire, adapter, user), drawn from `draws`.
    void AddRandomFaults(Draws& draws);
    // When set, the run must end "Flash Complete!" with the board equal to the image, and every
    // write the loader makes at an address it was not sent must carry the image's own bytes.
    void ExpectRecovery() { m_expectRecovery = true; }
    // The board stops answering for good at `time` (its power goes), or, with `adapterGone`, the
    // adapter goes away then: every driver call from that moment fails as for a device no longer
    // there. Nothing else goes wrong. The run must end in the failure box of the exchange under
    // way, and say not to power off exactly when the boot block's write had gone out.
    void GoAwayAt(EmulatedBoard::Clock time, bool adapterGone);

    Outcome Run();
    // Keeps a trace of the run's host writes, loader writes and boxes (off by default: it costs).
    void RecordTrace() { m_tracing = true; }
    // The trace, one event a line.
    std::string Trace() const;

private:
    class WatchingDriver;

    void Expect(bool holds, const std::string& what);
    void NoteFault(const std::string& what);  // a line in the trace, when tracing
    void OnLoaderWrite(std::uint32_t address, std::span<const std::uint8_t> data);
    void OnHostWrite(const std::uint8_t* bytes, std::uint32_t count);
    bool FlashedBlocksMatch(std::size_t firstBlock, std::size_t blocks) const;
    void Judge();

    const CampaignFixture& m_fixture;
    std::unique_ptr<UpdaterState> m_state = std::make_unique<UpdaterState>();
    FakeWindow m_window;
    EmulatedBoard m_board;
    std::unique_ptr<WatchingDriver> m_driver;
    std::unique_ptr<UpdaterController> m_logic;
    std::vector<std::uint8_t> m_earlierBootBlock;
    std::vector<std::string> m_trace;
    bool m_tracing = false;
    Outcome m_outcome;
    bool m_expectRecovery = false;
    bool m_faultFree = true;
    bool m_userActs = false;
    bool m_skipFind = false;
    bool m_abort = false;
    bool m_closeAtEnd = false;
    bool m_failureBoxShown = false;
    bool m_goesAway = false;
    bool m_adapterGone = false;
    bool m_bootWriteSent = false;
    char m_lastCommand = 0;  // 'W' or 'R': the last command sent
    // Commands sent for the block being worked on.
    std::int64_t m_sessionAddress = -1;
    int m_sessionCommands = 0;
    // The attempts made at the block (told by the updater's count of attempts left at each host
    // write), and how many there were when a failure box appeared.
    std::set<int> m_sessionAttempts;
    int m_sessionAttemptsAtBox = -1;
    int m_passesReadingBack = 0;  // passes after trouble: sessions that begin by reading block 1
};

}  // namespace korvo::testing
