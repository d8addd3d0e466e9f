// The scenario runner: a watching driver between the updater and the emulated board sees every
// command the host sends, the loader model reports every write it makes, and the judge checks
// the run's end against the updater's promises.
#include "update_scenario.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "texts/user_texts.h"
#include "update/flash_sequence.h"

namespace korvo::testing {
namespace {

// FlashedBlocksMatch is given this count for the whole update, 0 to 62. The check made as the boot
// block's write goes out uses one less, starting at block 1. It goes together with the address
// limit on the next line.
constexpr std::size_t kFlashedBlocks = 63;  // image blocks 0 to 62
// Device addresses count two-byte words, so the limit is 63 * 1,024 = 64,512 words, or 129,024
// bytes. ImageByteFor doubles it before comparing it with a byte position.
constexpr std::uint32_t kUpdatedAddressLimit = 63 * 1024;
// Measured on the board's own clock and looked at by Judge once the run has returned. It therefore
// reports a run that took too long in virtual time, but does not interrupt one.
constexpr EmulatedBoard::Clock kVirtualTimeBound{std::chrono::hours(12)};
// 49 failed attempts, a write and a read-back; a read-back that the loader took as a write sends
// the block back to be written, so each failed attempt may bring one write more.
constexpr int kMostCommandsPerBlock = 2 * kAttemptsPerBlock + 1;

// A box without a title is no failure box. The box hook and Judge both use this test, so the
// moment recorded at the box and the final checks speak of the same boxes.
bool IsFailureTitle(const std::optional<std::string>& title) {
    return title && (*title == kWriteFailureTitle || *title == kVerifyFailureTitle);
}

// The image's own byte for device byte position `position`, or the erased value past the area
// the update writes.
std::uint8_t ImageByteFor(const PlainImage& image, std::uint32_t position) {
    // The image holds 8 bytes ahead of its flash data, so device byte 0 is image[8] and the last
    // updated byte, 129,023, is image[129,031].
    return position < 2 * kUpdatedAddressLimit ? image[8 + position] : 0xFF;
}

// Builds the edit now and leaves the board to run it later, so everything is captured by value.
// With an offset past the end, Change and Lose leave the bytes alone, while Add appends: offset 9
// on a 5-byte run adds the value as its sixth byte.
EmulatedBoard::Edit MakeEdit(FaultKind kind, std::size_t offset, std::uint8_t value) {
    return [kind, offset, value](std::vector<std::uint8_t>& bytes) {
        const auto at = static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()));
        switch (kind) {
            case FaultKind::Change:
                if (offset < bytes.size()) {
                    // A change must really change something. If the byte already has the wanted
                    // value, its lowest bit is flipped instead: asking for 0x57 where 0x57 stands
                    // gives 0x56.
                    bytes[offset] = bytes[offset] == value ? value ^ 0x01 : value;
                }
                break;
            case FaultKind::Lose:
                if (offset < bytes.size()) {
                    bytes.erase(bytes.begin() + at);
                }
                break;
            case FaultKind::Add:
                bytes.insert(bytes.begin() + at, value);
                break;
        }
    };
}

// A random change to a run of bytes: corrupt, drop, add, cut short, or silence. `what` gets a
// line that names it for a trace.
EmulatedBoard::Edit RandomEdit(Draws& draws, std::string& what) {
    // All draws are made here, while the scenario is set up, and none inside the edit. What the
    // edit does thus follows from the seed alone, whether or not the run ever reaches it. The
    // value starts at 1 because an xor with 0 would change nothing.
    const int kind = draws.Uniform(0, 4);
    const auto where = static_cast<std::size_t>(draws.Uniform(0, 4095));
    const auto value = static_cast<std::uint8_t>(draws.Uniform(1, 255));
    const char* const kinds[] = {"xor", "lose", "add", "cut", "silence"};
    char line[96];
    std::snprintf(line, sizeof line, "%s at %zu (mod length), value 0x%02X", kinds[kind], where,
                  value);
    what = line;
    return [kind, where, value](std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) {
            return;
        }
        // The length is known only when the edit runs, so the drawn place is reduced here: 4,000
        // on a 7-byte command becomes 3. A place is always inside the run, so an added byte lands
        // before an existing one and never at the very end.
        const std::size_t at = where % bytes.size();
        switch (kind) {
            case 0:
                bytes[at] ^= value;
                break;
            case 1:
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 2:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), value);
                break;
            case 3:
                bytes.resize(at);
                break;
            default:
                bytes.clear();
                break;
        }
    };
}

}  // namespace

// Both ends are included. The engine's 64-bit number is multiplied by the span and the upper 64
// bits of the product are kept, which scales it down to 0 to span - 1: with Uniform(0, 2) a draw
// of 2^63 gives 3 / 2, cut to 1. The standard leaves the algorithm of
// std::uniform_int_distribution to each library; this arithmetic turns the same engine output into
// the same scenario everywhere. The subtraction is done in 64 bits so that a wide range cannot
// overflow int.
int Draws::Uniform(int low, int high) {
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);
    const auto scaled =
        static_cast<std::uint64_t>((static_cast<unsigned __int128>(m_engine()) * span) >> 64);
    return low + static_cast<int>(scaled);
}

// The upper 53 bits fit a double exactly and, scaled by 2^-53, lie from 0 up to but not including
// 1. So p = 0 never holds and p = 1 always does, and one engine draw is used in either case.
bool Draws::Chance(double p) {
    return static_cast<double>(m_engine() >> 11) * 0x1.0p-53 < p;
}

const char* FaultSideName(FaultSide side) {
    switch (side) {
        case FaultSide::Received:
            return "received";
        case FaultSide::Echo:
            return "echo";
        case FaultSide::Answer:
            return "answer";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast from a number
    // out of range.
    return "?";
}

const char* FaultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Change:
            return "changed";
        case FaultKind::Lose:
            return "lost";
        case FaultKind::Add:
            return "added";
    }
    return "?";
}

// Passes every call to the board and shows the scenario every write the host makes.
class UpdateScenario::WatchingDriver : public SerialDriver {
public:
    WatchingDriver(UpdateScenario& scenario, EmulatedBoard& board)
        : m_scenario(scenario), m_board(board) {}

    FtStatus FT_OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) override {
        return m_board.FT_OpenEx(description, flags, handle);
    }
    FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override {
        return m_board.FT_CreateDeviceInfoList(count);
    }
    FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                    std::uint32_t* id, std::uint32_t* location, char* serial,
                                    char* description, FtHandle* handle) override {
        return m_board.FT_GetDeviceInfoDetail(index, flags, type, id, location, serial, description,
                                              handle);
    }
    FtStatus FT_SetBaudRate(FtHandle h, std::uint32_t bits) override {
        return m_board.FT_SetBaudRate(h, bits);
    }
    FtStatus FT_SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                               std::uint8_t xoff) override {
        return m_board.FT_SetFlowControl(h, flow, xon, xoff);
    }
    FtStatus FT_SetLatencyTimer(FtHandle h, std::uint8_t ms) override {
        return m_board.FT_SetLatencyTimer(h, ms);
    }
    FtStatus FT_SetUSBParameters(FtHandle h, std::uint32_t in, std::uint32_t out) override {
        return m_board.FT_SetUSBParameters(h, in, out);
    }
    FtStatus FT_SetDataCharacteristics(FtHandle h, std::uint8_t word, std::uint8_t stop,
                                       std::uint8_t parity) override {
        return m_board.FT_SetDataCharacteristics(h, word, stop, parity);
    }
    FtStatus FT_SetChars(FtHandle h, std::uint8_t ev, std::uint8_t evOn, std::uint8_t err,
                         std::uint8_t errOn) override {
        return m_board.FT_SetChars(h, ev, evOn, err, errOn);
    }
    FtStatus FT_SetTimeouts(FtHandle h, std::uint32_t read, std::uint32_t write) override {
        return m_board.FT_SetTimeouts(h, read, write);
    }
    FtStatus FT_Purge(FtHandle h, std::uint32_t mask) override { return m_board.FT_Purge(h, mask); }
    FtStatus FT_Write(FtHandle h, const std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t* written) override {
        // The scenario looks first, while the flash is still as it was before this write. It also
        // sees the host's own bytes, untouched by the edits given to the board, and it notes a
        // command even if the board then refuses the call.
        m_scenario.OnHostWrite(buffer, count);
        return m_board.FT_Write(h, buffer, count, written);
    }
    FtStatus FT_Read(FtHandle h, std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t* received) override {
        return m_board.FT_Read(h, buffer, count, received);
    }
    FtStatus FT_Close(FtHandle h) override { return m_board.FT_Close(h); }

private:
    UpdateScenario& m_scenario;
    EmulatedBoard& m_board;
};

// The bits tested here must stay the ones UseLoaderVariant sets, or reports would name another
// loader than the one that ran. Variant 13, for example, has bits 1, 4 and 8, so its name starts
// with "wraps" and ends with "/zero-read-wraps/stray-partner-dropped".
std::string LoaderVariantName(int variant) {
    std::string name = variant & 1 ? "wraps" : "stops";
    name += VariantForgets(variant) ? "/forgets" : "/keeps";
    name += variant & 4 ? "/zero-read-wraps" : "/zero-read-empty";
    name += variant & 8 ? "/stray-partner-dropped" : "/stray-partner-opens";
    return name;
}

// Each bit of the variant sets one choice independently of the others, which is how 16 numbers
// cover every combination. Some choices belong to the loader and the forgetting to the board. The
// pause is stored even for a variant that does not forget.
void UseLoaderVariant(EmulatedBoard& board, int variant, EmulatedBoard::Clock forgetPause) {
    LoaderChoices& choices = board.loader().choices;
    choices.wrapsAtFlashEnd = (variant & 1) != 0;
    board.forgetsAfterPause = VariantForgets(variant);
    board.forgetPause = forgetPause;
    choices.zeroLengthReadWraps = (variant & 4) != 0;
    choices.strayPartnerDropped = (variant & 8) != 0;
}

// Learns the layout by running one update with no faults and reading back what the board recorded.
// The scenario refers to this fixture while the layout is still empty, which works because only
// the fault-adding methods use it; the image and its stored form must be set before the body runs.
CampaignFixture::CampaignFixture(const PlainImage& plain) : image(plain), stored(Scrambled(plain)) {
    UpdateScenario scenario(*this);
    // The scenario's constructor turned byte recording off. Without the bytes the loop below could
    // not tell an identify, a block and a read command apart.
    scenario.board().RecordBytes(true);
    scenario.ExpectRecovery();
    const Outcome outcome = scenario.Run();
    if (outcome.ending != Ending::Completed || !outcome.violations.empty()) {
        std::fprintf(stderr, "a fault-free update did not complete cleanly:");
        for (const auto& violation : outcome.violations) {
            std::fprintf(stderr, " %s;", violation.c_str());
        }
        std::fprintf(stderr, "\n");
        // Every byte position of the sweep, single and mixed modes and every command of the pairs
        // mode come from this recording, so an imperfect run would aim all later faults at the
        // wrong places. There is nothing useful to continue with.
        std::abort();
    }
    // Every write from the device check's identify on, and the answers that follow them.
    int write = 0;
    // One count for each of 'G', 'W' and 'R', because the board's answer edits are addressed by
    // kind and number within the kind.
    int answersOfKind[3] = {};
    for (const DriverRecord& record : scenario.board().transcript()) {
        if (record.call != DriverCall::Write) {
            continue;
        }
        ++write;
        const auto& bytes = record.bytes;
        char kind = 0;
        std::size_t answerSize = 0;
        if (bytes.size() == 2 && bytes[0] == 'G') {
            kind = 'G';
            answerSize = 4;
        } else if (bytes.size() == kBlockBytes) {
            // The answer to a block write follows its data, so the data carries the kind 'W'. The
            // 5-byte header before it matches none of these tests, keeps kind 0 and gets an entry
            // among the writes but none among the answers.
            kind = 'W';
            answerSize = 2;
        } else if (bytes.size() == 7 && bytes[0] == 'R') {
            kind = 'R';
            answerSize = kBlockBytes;
        }
        // Counted before the start-up write is skipped below, so the numbers agree with the
        // board's own count from the beginning of the run. With start-up's identify as 'G' number
        // 1, the first identify kept in the layout is number 2.
        const int occurrence = kind == 0 ? 0
                                         : ++answersOfKind[kind == 'G'   ? 0
                                                           : kind == 'W' ? 1
                                                                         : 2];
        if (write == 1) {
            continue;  // start-up's identify: a failure there stops start-up as it must
        }
        // Each piece starts where the one before it ended, so the pieces cover the stream without
        // gaps. A 2-byte identify at 0 followed by a 5-byte header puts the header at 2 to 6 and
        // the next write at 7. AddByteFault relies on this to turn a position into a piece and an
        // offset.
        layout.writes.push_back({write, 0, layout.writeBytes, bytes.size()});
        layout.writeBytes += bytes.size();
        if (kind != 0) {
            layout.answers.push_back({occurrence, kind, layout.answerBytes, answerSize});
            layout.answerBytes += answerSize;
        }
    }
}

UpdateScenario::UpdateScenario(const CampaignFixture& fixture, int variant,
                               EmulatedBoard::Clock forgetPause)
    : m_fixture(fixture) {
    // The order matters: the loader's choices are set before anything runs, and the watching
    // driver must exist before the controller that is given a reference to it. Nothing is started
    // here, so faults can still be added before Run.
    UseLoaderVariant(m_board, variant, forgetPause);
    m_driver = std::make_unique<WatchingDriver>(*this, m_board);
    m_logic = std::make_unique<UpdaterController>(*m_state, m_window, *m_driver);
    m_window.imageResource = fixture.stored;
    m_window.SetEventSink(m_logic.get());
    m_board.RecordBytes(false);
    // The board holds an earlier firmware, so that a boot block left half-written shows.
    auto& flash = m_board.loader().flash();
    // Adding the block number i >> 11 keeps the blocks different. 2,048 * 13 is a multiple of 256,
    // so without it every block would hold the same bytes; with it byte 0 is 0x5A and byte 2,048
    // is 0x5B.
    for (std::size_t i = 0; i < flash.size(); ++i) {
        flash[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11) + 0x5A);
    }
    // Kept so that Judge can tell an untouched boot block from a half-written one when the update
    // ends in a failure box.
    m_earlierBootBlock.assign(flash.begin(), flash.begin() + kBlockBytes);
    m_board.loader().beforeWrite = [this](std::uint32_t address,
                                          std::span<const std::uint8_t> data) {
        OnLoaderWrite(address, data);
    };
    // The number of attempts is copied at the moment the box is up, because the set behind it is
    // cleared as soon as a command for another address goes out. From then on OnLoaderWrite treats
    // any block the loader programs as a violation.
    m_window.whileBoxOpen = [this](const Box& box) {
        if (m_tracing) {
            m_trace.push_back("box: " + box.text);
        }
        if (IsFailureTitle(box.title)) {
            m_failureBoxShown = true;
            m_sessionAttemptsAtBox = static_cast<int>(m_sessionAttempts.size());
        }
    };
}

// Defined here, where WatchingDriver is a complete type, which destroying a std::unique_ptr to it
// requires.
UpdateScenario::~UpdateScenario() = default;

// Marks the run as one that cannot be expected to complete and asks Judge for the stricter check
// of the failure box's title and text. The board's death is handed over as a time; the adapter's
// loss has to be translated into a driver call.
void UpdateScenario::GoAwayAt(EmulatedBoard::Clock time, bool adapterGone) {
    m_faultFree = false;
    m_goesAway = true;
    m_userActs = true;
    if (!adapterGone) {
        m_board.DieAt(time);
        NoteFault("the board stops answering at " + std::to_string(time.count()) + " us");
        return;
    }
    NoteFault("the adapter goes away at " + std::to_string(time.count()) + " us");
    // The board unplugs by call number, so the hook waits for the first call at or after the given
    // time and names that very call. With a loss at 500 us and calls at 480 and 530 us, the second
    // one is the first to fail. The flag keeps later calls from setting it again.
    m_board.beforeCall = [this, time](DriverCall, int callNumber) {
        if (m_board.now() >= time && !m_adapterGone) {
            m_adapterGone = true;
            m_board.UnplugAtCall(callNumber, kFtDeviceNotFound);
        }
    };
}

// Records the broken promise and lets the run go on, so one scenario can report several.
void UpdateScenario::Expect(bool holds, const std::string& what) {
    if (!holds) {
        m_outcome.violations.push_back(what);
    }
}

// The position counts bytes of the fault-free update's stream. Received and echoed bytes share the
// host's writes as their stream, while answers have their own. With a piece covering bytes 2 to 6,
// position 4 becomes offset 2 of that piece. A position past the stream adds no edit. The piece's
// number is that of a fault-free run, so after an earlier fault has caused retries the same number
// may belong to another write.
void UpdateScenario::AddByteFault(const ByteFault& fault) {
    m_faultFree = false;
    const auto& pieces =
        fault.side == FaultSide::Answer ? m_fixture.layout.answers : m_fixture.layout.writes;
    const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const auto& p) {
        return fault.position >= p.first && fault.position < p.first + p.size;
    });
    if (piece == pieces.end()) {
        return;
    }
    auto edit = MakeEdit(fault.kind, fault.position - piece->first, fault.value);
    char line[128];
    std::snprintf(line, sizeof line, "%s byte %s at %zu of piece %d (value 0x%02X)",
                  FaultSideName(fault.side), FaultKindName(fault.kind),
                  fault.position - piece->first, piece->occurrence, fault.value);
    NoteFault(line);
    switch (fault.side) {
        case FaultSide::Received:
            m_board.EditReceived(piece->occurrence, std::move(edit));
            break;
        case FaultSide::Echo:
            m_board.EditEcho(piece->occurrence, std::move(edit));
            break;
        case FaultSide::Answer:
            m_board.EditAnswer(piece->answerKind, piece->occurrence, std::move(edit));
            break;
    }
}

void UpdateScenario::AddFaultPair(int occurrence, FaultKind receivedKind, std::size_t received,
                                  std::uint8_t value, FaultKind echoKind, std::size_t echoed) {
    m_faultFree = false;
    // Shared by the two edits, which run at different times and outlive this call. It starts as
    // the fault's value, so the echo's edit has a byte to use even if the first position lies past
    // the command.
    auto replaced = std::make_shared<std::uint8_t>(value);
    auto first = MakeEdit(receivedKind, received, value);
    // The original byte must be saved before the first edit overwrites or removes it. If 'W' at
    // position 0 becomes 'R' on its way to the board, the echo's change at position 0 puts 'W'
    // back, and the host sees a correct echo of a command the board took for a read.
    m_board.EditReceived(occurrence, [replaced, received, first](std::vector<std::uint8_t>& bytes) {
        if (received < bytes.size()) {
            *replaced = bytes[received];
        }
        first(bytes);
    });
    m_board.EditEcho(occurrence, [replaced, echoKind, echoed](std::vector<std::uint8_t>& bytes) {
        // The echo's edit is built only when it runs, because the byte it restores is not known
        // before the command has been received. This relies on the board editing the received
        // bytes before the echo of the same write.
        MakeEdit(echoKind, echoed, *replaced)(bytes);
    });
    char line[160];
    std::snprintf(line, sizeof line,
                  "host write %d: received byte %s at %zu (value 0x%02X), echo byte %s at %zu",
                  occurrence, FaultKindName(receivedKind), received, value, FaultKindName(echoKind),
                  echoed);
    NoteFault(line);
}

// Every random choice comes from the one sequence of draws, so a seed reproduces the whole
// scenario. Adding, removing or reordering a draw, even in one case, changes everything drawn
// after it and with it the scenarios that known seeds stand for.
void UpdateScenario::AddRandomFaults(Draws& draws) {
    m_userActs = true;
    const int faults = draws.Uniform(0, 6);
    for (int i = 0; i < faults; ++i) {
        switch (draws.Uniform(0, 10)) {
            case 0: {
                const int occurrence = draws.Uniform(1, 300);
                std::string what;
                m_board.EditEcho(occurrence, RandomEdit(draws, what));
                NoteFault("echo of host write " + std::to_string(occurrence) + ": " + what);
                break;
            }
            case 1: {
                const int occurrence = draws.Uniform(1, 300);
                std::string what;
                m_board.EditReceived(occurrence, RandomEdit(draws, what));
                NoteFault("host write " + std::to_string(occurrence) + " as received: " + what);
                break;
            }
            case 2: {
                const char kinds[] = {'G', 'W', 'R'};
                const char kind = kinds[draws.Uniform(0, 2)];
                const int occurrence = draws.Uniform(1, 80);
                std::string what;
                m_board.EditAnswer(kind, occurrence, RandomEdit(draws, what));
                NoteFault(std::string("answer ") + kind + " " + std::to_string(occurrence) + ": " +
                          what);
                break;
            }
            case 3: {
                const int occurrence = draws.Uniform(1, 600);
                const auto limit = static_cast<std::uint32_t>(draws.Uniform(0, 2047));
                m_board.LimitRead(occurrence, limit);
                NoteFault("read " + std::to_string(occurrence) + " returns at most " +
                          std::to_string(limit) + " bytes");
                break;
            }
            case 4: {
                const int occurrence = draws.Uniform(1, 600);
                const FtStatus status = draws.Chance(0.7) ? kFtIoError : kFtOtherError;
                m_board.ReadStatus(occurrence, status);
                NoteFault("read " + std::to_string(occurrence) + " fails");
                break;
            }
            case 5: {
                const auto call = static_cast<DriverCall>(draws.Uniform(0, 11));
                const int occurrence = draws.Uniform(1, call == DriverCall::OpenEx ? 2 : 200);
                const auto status = static_cast<FtStatus>(draws.Uniform(1, 20));
                m_board.FailCall(call, occurrence, status);
                NoteFault("driver call " + std::to_string(static_cast<int>(call)) + " fails at " +
                          std::to_string(occurrence));
                break;
            }
            case 6:
                // In seven of ten draws this case adds nothing, since an unplugged adapter ends
                // the update and would hide the other faults. The round still counts as a fault
                // below.
                if (draws.Chance(0.3)) {
                    const int call = draws.Uniform(1, 700);
                    const FtStatus status = draws.Chance(0.5) ? kFtIoError : kFtOtherError;
                    m_board.UnplugAtCall(call, status);
                    NoteFault("unplugged at driver call " + std::to_string(call));
                }
                break;
            case 7: {
                const int pump = draws.Uniform(1, 800);
                m_window.CloseAtPump(pump);
                NoteFault("the user closes the window at pump " + std::to_string(pump));
                break;
            }
            case 8: {
                const int pump = draws.Uniform(1, 800);
                m_window.ClickAtPump(pump, static_cast<Button>(draws.Uniform(0, 3)));
                NoteFault("the user clicks at pump " + std::to_string(pump));
                break;
            }
            case 9: {
                // A flash cell that does not take its value, most often at a block's edges.
                const int write = draws.Uniform(1, 70);
                const std::size_t edges[] = {0, 1, kBlockBytes - 2, kBlockBytes - 1};
                // Picks 0 to 3 take one of the edges and pick 4 any byte of the block, so about
                // four in five weak cells sit at an edge. The flip drawn below starts at 1 because
                // 0 would leave the cell correct.
                const int pick = draws.Uniform(0, 4);
                const auto offset =
                    pick < 4 ? edges[pick] : static_cast<std::size_t>(draws.Uniform(0, 2047));
                const auto flip = static_cast<std::uint8_t>(draws.Uniform(1, 255));
                m_board.loader().WeakCell(write, offset, flip);
                NoteFault("loader write " + std::to_string(write) + " misses its byte " +
                          std::to_string(offset));
                break;
            }
            default: {
                // One byte changed, lost or added anywhere in the update.
                ByteFault fault;
                fault.side = static_cast<FaultSide>(draws.Uniform(0, 2));
                fault.kind = static_cast<FaultKind>(draws.Uniform(0, 2));
                // Uniform includes its upper end, hence the - 1. The side must be drawn first, as
                // each side's stream has its own length.
                fault.position = static_cast<std::size_t>(draws.Uniform(
                    0, static_cast<int>(m_fixture.layout.StreamBytes(fault.side)) - 1));
                fault.value = static_cast<std::uint8_t>(draws.Uniform(0, 255));
                AddByteFault(fault);
                break;
            }
        }
    }
    // Settled by the number of rounds, not by what they did: a single round that drew the
    // unplugging and then skipped it still counts as faulty, so Judge does not insist on
    // completion there. The user's choices below are drawn last.
    m_faultFree = faults == 0;
    m_skipFind = draws.Chance(0.02);
    m_abort = draws.Chance(0.03);
    m_closeAtEnd = draws.Chance(0.5);
}

// Follows the updater by its commands alone. Consecutive commands for one address form a session,
// which gathers the number of commands and the distinct values of RetriesLeft; Judge later
// compares the latter with a block's budget of attempts.
void UpdateScenario::OnHostWrite(const std::uint8_t* bytes, std::uint32_t count) {
    if (m_tracing) {
        char line[64];
        std::snprintf(line, sizeof line, "host writes %u bytes:", count);
        std::string text = line;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 8); ++i) {
            std::snprintf(line, sizeof line, " %02X", bytes[i]);
            text += line;
        }
        std::snprintf(line, sizeof line, " (DeviceAddress %d, RetriesLeft %d)",
                      m_state->DeviceAddress, m_state->RetriesLeft);
        m_trace.push_back(text + line);
    }
    // The length is tested as well as the letters, so a block of image data that happens to start
    // with "WF" or "RF" is not taken for a command.
    const bool write = count == 5 && bytes[0] == 'W' && bytes[1] == 'F';
    const bool read = count == 7 && bytes[0] == 'R' && bytes[1] == 'F';
    // A loader that fell silent is flushed with fillers before the next command; an attempt that
    // finds it silent still sends nothing else, and is told from the others by its count.
    const bool flush = count > kBlockBytes &&
                       std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0x04; });
    // The set holds each RetriesLeft value once, so an attempt that flushes and then sends its
    // command counts as one, and an attempt that only flushes is still counted.
    if (flush) {
        m_sessionAttempts.insert(m_state->RetriesLeft);
    }
    if (!write && !read) {
        return;
    }
    // The address is sent highest byte first: 00 04 00 gives 1,024, the word address of flash byte
    // 2,048.
    const std::int64_t address = (bytes[2] << 16) | (bytes[3] << 8) | bytes[4];
    if (address != m_sessionAddress) {
        m_sessionAddress = address;
        m_sessionCommands = 0;
        m_sessionAttempts.clear();
        // In the first pass block 1's read-back follows its write at the same address and opens no
        // session. A read that does open one at block 1 therefore marks the start of a round that
        // reads the blocks back.
        if (read && address == DeviceAddressOfBlock(1)) {
            ++m_passesReadingBack;
        }
    }
    // Must come after the clearing above, or the first attempt at a new address would be lost from
    // its own session.
    m_sessionAttempts.insert(m_state->RetriesLeft);
    // Compared for equality, so a session that runs over its budget is reported once and not again
    // for each further command.
    if (++m_sessionCommands == kMostCommandsPerBlock + 1) {
        Expect(false, "more commands for one block than its budget allows");
    }
    m_lastCommand = static_cast<char>(bytes[0]);
    // Once set it stays set, since the boot block may have been touched from this moment on
    // whatever later commands do. Judge uses it to decide whether the warning not to power off is
    // due.
    m_bootWriteSent = m_bootWriteSent || (write && address == 0);
    // Tested on every sending of the boot block's write, retries included, and before the board
    // gets the command. The earlier boot block may be given up only when all the blocks it is
    // followed by already hold the image.
    if (write && address == 0) {
        Expect(FlashedBlocksMatch(1, kFlashedBlocks - 1),
               "the boot block's write was sent before blocks 1 to 62 were in place");
    }
}

void UpdateScenario::OnLoaderWrite(std::uint32_t address, std::span<const std::uint8_t> data) {
    if (m_tracing) {
        m_trace.push_back("loader programs address " + std::to_string(address));
    }
    Expect(!m_failureBoxShown, "the loader programmed a block after a failure box");
    // The remaining check applies only where a single byte fault must be recovered from. A write
    // to the address the updater is working on is the expected one; should it carry a damaged
    // byte, the comparison of the whole flash at the end shows whether that was repaired.
    if (!m_expectRecovery || address == static_cast<std::uint32_t>(m_state->DeviceAddress)) {
        return;
    }
    if (m_board.forgottenCommands() > 0 || m_board.loader().droppedLetterPairs() > 0) {
        // A loader idle where the echo shows it in the middle of a command (it dropped its
        // command in the pause before a completion, or dropped a letter with the letter that
        // followed it, which opens the command by the other reading) takes the image's bytes
        // meant for a loader in that command as commands of its own: a write among them carries
        // the image's bytes for another place. The host cannot tell the two loaders apart, so
        // the write is only recorded, and the board must still end equal to the image.
        return;
    }
    // A write the host did not ask for: the loader must have been given the image's own bytes
    // for the address it received. Its first two data bytes may be the fault's own doing (a read
    // turned write takes its length bytes as data).
    // A write that runs past the flash's end goes on at its start on a loader that wraps there,
    // and nowhere on one that stops: either way the image's bytes for the start are right.
    const std::uint32_t base = 2 * (address & 0xFFFF);
    // For address 1,024 the base is 2,048, so data byte 2 is compared with the image's byte for
    // flash position 2,050. Only the first difference is reported, giving one violation for each
    // stray write.
    for (std::size_t i = 2; i < data.size(); ++i) {
        const auto position = static_cast<std::uint32_t>((base + i) % kFlashBytes);
        if (data[i] != ImageByteFor(m_fixture.image, position)) {
            char what[120];
            std::snprintf(what, sizeof what,
                          "a stray write at address %u carried other bytes than the image's",
                          address);
            Expect(false, what);
            return;
        }
    }
}

// Block b starts at b * kBlockBytes in the flash and 8 bytes further on in the image. The range is
// not checked: the caller must stay within both, as (0, 63), (1, 62) and single blocks below 63
// do.
bool UpdateScenario::FlashedBlocksMatch(std::size_t firstBlock, std::size_t blocks) const {
    const auto& flash = m_board.loader().flash();
    const auto from = static_cast<std::ptrdiff_t>(firstBlock * kBlockBytes);
    const auto to = static_cast<std::ptrdiff_t>((firstBlock + blocks) * kBlockBytes);
    return std::equal(flash.begin() + from, flash.begin() + to, m_fixture.image.begin() + 8 + from);
}

// Lines are kept only while tracing is on, so RecordTrace has to be called before the faults are
// added, as RunScenario does. Otherwise the trace would show their effects without naming them.
void UpdateScenario::NoteFault(const std::string& what) {
    if (m_tracing) {
        m_trace.push_back("fault: " + what);
    }
}

std::string UpdateScenario::Trace() const {
    std::string text;
    for (const auto& line : m_trace) {
        text += "    " + line + "\n";
    }
    return text;
}

// Plays the user: find the device, flash it or abort, and perhaps close. Each step first looks at
// the window, because start-up may have stopped, or a close planned by a fault may have unloaded
// it during the step before. The outcome gathers violations over the object's life, so a scenario
// is meant to be run once.
Outcome UpdateScenario::Run() {
    m_logic->Start();
    if (m_window.shown && !m_skipFind) {
        m_window.Click(Button::FindDevice);
    }
    if (m_window.loaded && m_window.Shows(Button::FlashDevice)) {
        m_window.Click(m_abort ? Button::AbortFlash : Button::FlashDevice);
    }
    if (m_window.loaded && m_closeAtEnd) {
        m_window.RequestClose();  // closing is refused only while an operation runs
        Expect(!m_window.loaded, "a close outside an operation was refused");
    }
    // Written before Judge and independent of its verdict, so a trace shows which blocks differ
    // even when no promise was broken, for example after an abort.
    if (m_tracing) {
        std::string differ = "blocks unlike the image at the end:";
        for (std::size_t block = 0; block < kFlashedBlocks; ++block) {
            if (!FlashedBlocksMatch(block, 1)) {
                differ += ' ';
                differ += std::to_string(block);
            }
        }
        m_trace.push_back(differ);
    }
    Judge();
    return m_outcome;
}

// Takes the ending from what the user was shown, the status text and the boxes, and compares it
// with the flash and with the state the core recorded. Each check adds its own violation, so a
// failed one does not keep the later ones from running.
void UpdateScenario::Judge() {
    const auto& calls = m_window.calls;
    const bool complete =
        std::find(calls.begin(), calls.end(),
                  "StatusText \"" + std::string(kFlashCompleteText) + "\"") != calls.end();
    const bool flashed = FlashedBlocksMatch(0, kFlashedBlocks);
    // The worst ending: the window said the flash was complete while at least one byte of blocks 0
    // to 62 differs from the image. It is kept apart from the violations so that the campaign can
    // count it separately.
    m_outcome.falseSuccess = complete && !flashed;
    const auto boxTitled = [this](std::string_view title) {
        return std::any_of(m_window.boxes.begin(), m_window.boxes.end(),
                           [&](const Box& box) { return box.title == title; });
    };
    // The order ranks the endings: completion before any box, and a flash failure before a lost
    // connection if both were shown. When none applies, as when the user closes early, the ending
    // keeps its initial value.
    if (complete) {
        m_outcome.ending = Ending::Completed;
    } else if (boxTitled(kWriteFailureTitle) || boxTitled(kVerifyFailureTitle)) {
        m_outcome.ending = Ending::FlashFailed;
    } else if (boxTitled(kConnectionFailureTitle)) {
        m_outcome.ending = Ending::ConnectionLost;
    } else if (!m_window.shown) {
        m_outcome.ending = Ending::StartUpStopped;
    }

    std::vector<const Box*> failures;
    for (const Box& box : m_window.boxes) {
        if (IsFailureTitle(box.title)) {
            failures.push_back(&box);
        }
    }
    Expect(failures.size() <= 1, "more than one failure box");
    if (failures.size() == 1) {
        const std::string& text = failures[0]->text;
        const auto& flash = m_board.loader().flash();
        const bool bootAsBefore =
            std::equal(m_earlierBootBlock.begin(), m_earlierBootBlock.end(), flash.begin());
        const bool bootAsImage = FlashedBlocksMatch(0, 1);
        // Works one way only: a changed, incomplete boot block needs the warning, but a warning
        // over an intact block passes here. The check for a lost board or adapter further down
        // also catches a warning given without cause.
        Expect(bootAsBefore || bootAsImage || text.find("DO NOT POWER OFF") != std::string::npos,
               "the boot block holds foreign data and the box does not say not to power off");
        Expect(!complete, "a failure box and a completed flash");
        // A block's budget spent, or trouble in every round of reading blocks 1 to 62 back
        // (the first round reads them back only if the first pass met trouble).
        Expect(m_sessionAttemptsAtBox >= kAttemptsPerBlock ||
                   m_passesReadingBack >= kConfirmationRounds - 1,
               "a failure box before the block's budget of attempts was spent");
        // Skipped when the user has closed the window, as there is then no first state to return
        // to.
        if (m_window.loaded) {
            Expect(m_window.ShowsOnly({Button::FindDevice}) && !m_window.progressShown &&
                       m_window.statusText.empty() && m_window.deviceName.empty(),
                   "the window did not return to its first state after a failure");
        }
    }
    // The outcome the core records is the one the window showed.
    UpdateOutcome shown = UpdateOutcome::None;
    if (complete) {
        shown = UpdateOutcome::Done;
    } else if (failures.size() == 1) {
        const bool warns = failures[0]->text.find("DO NOT POWER OFF") != std::string::npos;
        // The warning in the text outranks the title: a write failure box that carries it stands
        // for BootBlockAtRisk, not WriteFailed.
        shown = warns                                      ? UpdateOutcome::BootBlockAtRisk
                : failures[0]->title == kWriteFailureTitle ? UpdateOutcome::WriteFailed
                                                           : UpdateOutcome::VerifyFailed;
    } else if (boxTitled(kConnectionFailureTitle)) {
        shown = UpdateOutcome::ConnectionFailure;
    }
    const bool flashOutcome = m_state->Outcome == UpdateOutcome::Done ||
                              m_state->Outcome == UpdateOutcome::WriteFailed ||
                              m_state->Outcome == UpdateOutcome::VerifyFailed ||
                              m_state->Outcome == UpdateOutcome::BootBlockAtRisk ||
                              m_state->Outcome == UpdateOutcome::ConnectionFailure;
    // When the window showed no result, the core may hold any outcome except the five listed
    // above. When it showed one, the two must be equal.
    Expect(shown == UpdateOutcome::None ? !flashOutcome : m_state->Outcome == shown,
           "the outcome the core records is not the one the window showed");
    if (m_goesAway && failures.size() == 1) {
        // Every attempt after the loss meets silence or a failing driver, so the box is the one
        // for the exchange under way: its command is the last one sent.
        // Lost before any block's command went out (in the device check, whose identify may fail
        // without ending it), the exchange under way is the first block's write.
        const Box& box = *failures[0];
        const bool write = m_lastCommand != 'R';
        Expect(box.title == (write ? kWriteFailureTitle : kVerifyFailureTitle),
               "the box names another exchange than the one under way");
        const std::string_view expected =
            m_bootWriteSent ? (write ? kFinalWriteFailureText : kFinalVerifyFailureText)
                            : (write ? kWriteFailureText : kVerifyFailureText);
        Expect(box.text == expected,
               m_bootWriteSent ? "the boot block's write went out and the box does not say so"
                               : "a false warning: the boot block's write never went out");
    }
    // Stronger than the check for a false success, which a run that never claims completion would
    // pass: here the update must both finish and leave the right bytes.
    if (m_expectRecovery) {
        Expect(complete && flashed, "the update did not recover from a single byte fault");
    }
    // This covers the mixed scenarios that happened to draw zero faults. Those in which the user
    // never looks for the device or aborts are left out, since they have no completion to reach.
    if (m_faultFree && m_userActs && !m_skipFind && !m_abort) {
        Expect(complete, "a fault-free update did not complete");
    }
    for (const auto& violation : m_window.violations) {
        Expect(false, violation);
    }
    Expect(m_board.callsOnStaleHandle() == 0, "a driver call on a closed handle");
    Expect(m_board.now() < kVirtualTimeBound, "the run did not end in bounded time");
    if (!m_window.loaded) {
        // The program can do no more than ask the driver to close: whether the close itself
        // succeeded is the driver's matter.
        const auto& transcript = m_board.transcript();
        const bool closeAsked =
            std::any_of(transcript.begin(), transcript.end(), [](const DriverRecord& record) {
                return record.call == DriverCall::Close && record.handle == EmulatedBoard::kHandle;
            });
        const bool everOpened =
            std::any_of(transcript.begin(), transcript.end(), [](const DriverRecord& record) {
                return record.call == DriverCall::OpenEx && record.status == kFtOk;
            });
        // A link that was never opened needs no close. If an open succeeded, the transcript must
        // hold a close of the board's handle and the core must have cleared its own copy.
        Expect(m_state->LinkHandle == 0 && (closeAsked || !everOpened),
               "the window unloaded without closing the link");
    }
}

}  // namespace korvo::testing
