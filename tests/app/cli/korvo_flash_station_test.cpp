// korvo-flash station in process: adapters on a bench that the test plugs in and pulls out while
// the station runs, and boards that come and go on an adapter that stays, each an emulated board
// (virtual time) behind its socket's lock. The station's output is read as it is written.
// Built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/korvo_flash.h"
#include "app/cli/line_reader.h"
#include "app/cli/station_screen.h"
#include "board/emulated_board.h"
#include "record/open_record.h"
#include "record/sqlite_record.h"
#include "sample_image.h"
#include "station_output.h"
#include "update/flash_sequence.h"

#ifndef _WIN32
#include "pg_cluster.h"
#endif

namespace korvo::testing {
namespace {

using namespace std::chrono_literals;

// One adapter of the bench and the board at its cable's end, if any: an adapter with no board
// is an emulated board that never answers.
struct Socket {
    std::mutex lock;
    std::string serial;
    std::uint32_t location = 0;
    bool attached = true;
    EmulatedBoard* board = nullptr;                        // what the adapter reaches now
    std::vector<std::unique_ptr<EmulatedBoard>> arrivals;  // every board plugged in, in order
    // Called, without the lock, by each call through an open adapter once it is pulled out.
    std::function<void()> whilePulled;

    // Puts a new board (or none) at the cable's end, once the adapter is not open; returns it.
    EmulatedBoard& Plug(bool answers, const std::function<void(EmulatedBoard&)>& setUp = {}) {
        auto next = std::make_unique<EmulatedBoard>();
        next->serialNumber = serial;
        next->locationId = location;
        if (!answers) {
            next->DieAt(EmulatedBoard::Clock{0});
        }
        if (setUp) {
            setUp(*next);
        }
        EmulatedBoard& plugged = *next;
        for (;;) {
            {
                std::lock_guard<std::mutex> held(lock);
                if (board == nullptr || !board->isOpen()) {
                    board = &plugged;
                    arrivals.push_back(std::move(next));
                    return plugged;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }
};

// The bench as korvo-flash's drivers see it: the listing reports every attached adapter, an
// open by serial number reaches that adapter's board, and a pulled adapter fails every call.
class SocketDriver : public SerialDriver {
public:
    // `alive` counts the drivers not yet let go.
    SocketDriver(std::vector<Socket*> sockets, std::shared_ptr<std::atomic<int>> alive)
        : m_sockets(std::move(sockets)), m_alive(std::move(alive)) {
        ++*m_alive;
    }
    ~SocketDriver() override { --*m_alive; }
    SocketDriver(const SocketDriver&) = delete;
    SocketDriver& operator=(const SocketDriver&) = delete;

    FtStatus FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) override {
        for (Socket* socket : m_sockets) {
            std::lock_guard<std::mutex> held(socket->lock);
            if (socket->attached && flags == kFtOpenBySerialNumber && socket->serial == arg) {
                const FtStatus status = socket->board->FT_OpenEx(arg, flags, handle);
                m_open = status == kFtOk ? socket : nullptr;
                return status;
            }
        }
        return kFtDeviceNotFound;
    }
    FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override {
        m_listed.clear();
        for (Socket* socket : m_sockets) {
            std::lock_guard<std::mutex> held(socket->lock);
            if (socket->attached) {
                m_listed.push_back(socket);
            }
        }
        *count = static_cast<std::uint32_t>(m_listed.size());
        return kFtOk;
    }
    FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                    std::uint32_t* id, std::uint32_t* locationId,
                                    char* serialNumber, char* description,
                                    FtHandle* handle) override {
        if (index >= m_listed.size()) {
            return kFtDeviceNotFound;
        }
        std::lock_guard<std::mutex> held(m_listed[index]->lock);
        std::uint32_t one = 0;
        m_listed[index]->board->FT_CreateDeviceInfoList(&one);
        return m_listed[index]->board->FT_GetDeviceInfoDetail(0, flags, type, id, locationId,
                                                              serialNumber, description, handle);
    }
    FtStatus FT_SetBaudRate(FtHandle h, std::uint32_t bits) override {
        return Call([&](EmulatedBoard& b) { return b.FT_SetBaudRate(h, bits); });
    }
    FtStatus FT_SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                               std::uint8_t xoff) override {
        return Call([&](EmulatedBoard& b) { return b.FT_SetFlowControl(h, flow, xon, xoff); });
    }
    FtStatus FT_SetLatencyTimer(FtHandle h, std::uint8_t ms) override {
        return Call([&](EmulatedBoard& b) { return b.FT_SetLatencyTimer(h, ms); });
    }
    FtStatus FT_SetUSBParameters(FtHandle h, std::uint32_t in, std::uint32_t out) override {
        return Call([&](EmulatedBoard& b) { return b.FT_SetUSBParameters(h, in, out); });
    }
    FtStatus FT_SetDataCharacteristics(FtHandle h, std::uint8_t word, std::uint8_t stop,
                                       std::uint8_t parity) override {
        return Call(
            [&](EmulatedBoard& b) { return b.FT_SetDataCharacteristics(h, word, stop, parity); });
    }
    FtStatus FT_SetChars(FtHandle h, std::uint8_t event, std::uint8_t eventOn, std::uint8_t error,
                         std::uint8_t errorOn) override {
        return Call(
            [&](EmulatedBoard& b) { return b.FT_SetChars(h, event, eventOn, error, errorOn); });
    }
    FtStatus FT_SetTimeouts(FtHandle h, std::uint32_t read, std::uint32_t write) override {
        return Call([&](EmulatedBoard& b) { return b.FT_SetTimeouts(h, read, write); });
    }
    FtStatus FT_Purge(FtHandle h, std::uint32_t mask) override {
        return Call([&](EmulatedBoard& b) { return b.FT_Purge(h, mask); });
    }
    FtStatus FT_Write(FtHandle h, const std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t* written) override {
        return Call([&](EmulatedBoard& b) { return b.FT_Write(h, buffer, count, written); });
    }
    FtStatus FT_Read(FtHandle h, std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t* received) override {
        return Call([&](EmulatedBoard& b) { return b.FT_Read(h, buffer, count, received); });
    }
    FtStatus FT_Close(FtHandle h) override {
        if (m_open == nullptr) {
            return kFtInvalidHandle;
        }
        Socket* socket = m_open;
        m_open = nullptr;
        std::lock_guard<std::mutex> held(socket->lock);
        return socket->board->FT_Close(h);
    }

private:
    FtStatus Call(const std::function<FtStatus(EmulatedBoard&)>& call) {
        if (m_open == nullptr) {
            return kFtInvalidHandle;
        }
        std::function<void()> whilePulled;
        {
            std::lock_guard<std::mutex> held(m_open->lock);
            if (m_open->attached) {
                return call(*m_open->board);
            }
            whilePulled = m_open->whilePulled;
        }
        if (whilePulled) {
            whilePulled();
        }
        return kFtIoError;
    }

    std::vector<Socket*> m_sockets;
    std::shared_ptr<std::atomic<int>> m_alive;
    std::vector<Socket*> m_listed;
    Socket* m_open = nullptr;
};

// The system's word that adapters came or went, given by the test.
class TestWatch : public AdapterWatch {
public:
    struct Signal {
        std::mutex lock;
        std::condition_variable changed;
        bool pending = false;
    };
    explicit TestWatch(std::shared_ptr<Signal> signal) : m_signal(std::move(signal)) {}
    bool WaitForChange(std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(m_signal->lock);
        m_signal->changed.wait_for(lock, timeout, [this] { return m_signal->pending; });
        const bool pending = m_signal->pending;
        m_signal->pending = false;
        return pending;
    }

private:
    std::shared_ptr<Signal> m_signal;
};

int BlockWrites(const EmulatedBoard& board) {
    return static_cast<int>(std::count_if(
        board.transcript().begin(), board.transcript().end(), [](const DriverRecord& record) {
            return record.call == DriverCall::Write && record.bytes.size() >= 2 &&
                   record.bytes[0] == 'W' && record.bytes[1] == 'F';
        }));
}

bool Holds(const EmulatedBoard& board, const PlainImage& plain) {
    return std::equal(plain.begin() + 8, plain.begin() + 8 + 63 * 2048,
                      board.loader().flash().begin());
}

void RefuseWrites(EmulatedBoard& board, int from, int to) {
    for (int i = from; i <= to; ++i) {
        board.EditAnswer('W', i, [](auto& answer) { answer = {'N', 'O'}; });
    }
}

// stdin as the station reads it: the text given, then its end, or, while held open, a read that
// waits for more until Close.
class HeldText : public std::streambuf {
public:
    void Set(std::string text, bool open) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = std::move(text);
        m_open = open;
    }
    void Close() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_open = false;
        }
        m_closed.notify_all();
    }

protected:
    int_type underflow() override {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_next < m_text.size()) {
            m_char = m_text[m_next++];
            setg(&m_char, &m_char, &m_char + 1);
            return traits_type::to_int_type(m_char);
        }
        m_closed.wait(lock, [this] { return !m_open; });
        return traits_type::eof();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_closed;
    std::string m_text;
    std::size_t m_next = 0;
    bool m_open = false;
    char m_char = 0;
};

// A station run on its own thread over a bench of sockets, with a record of its own.
class StationRig {
public:
    explicit StationRig(std::size_t sockets) {
        for (std::size_t i = 0; i < sockets; ++i) {
            auto socket = std::make_unique<Socket>();
            socket->serial = "SLOT000" + std::to_string(i + 1);
            socket->location = static_cast<std::uint32_t>(0x2011 + i);
            socket->Plug(false);
            m_sockets.push_back(std::move(socket));
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_folder = std::filesystem::temp_directory_path() / ("korvo-station-" + name);
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    ~StationRig() {
        Stop();
        m_labelText.Close();
        m_labels.reset();
        std::filesystem::remove_all(m_folder);
    }

    bool terminal = false;  // stderr a terminal that takes cursor movements
    bool colour = false;
    std::string recordLocation;  // a shared record's URL; empty: the rig's own SQLite file

    Socket& operator[](std::size_t i) { return *m_sockets[i]; }
    const PlainImage& image() const { return m_image; }
    std::string recordPath() const { return (m_folder / "record.sqlite3").string(); }
    std::atomic<bool>& interrupt() { return m_interrupt; }

    // Starts `station` with `args`, its record in the rig's folder; `labels` is stdin's text,
    // which ends after it unless `stdinOpen`. With --json unless stderr is to be a terminal
    // (`colour` says whether it takes colours).
    void Start(std::vector<std::string> args, std::string labels = {}, bool stdinOpen = false) {
        m_labelText.Set(std::move(labels), stdinOpen);
        args.insert(args.begin(), "station");
        args.insert(args.end(),
                    {"--record", recordLocation.empty() ? recordPath() : recordLocation});
        if (!terminal) {
            args.push_back("--json");
        }
        m_thread = std::thread([this, args] {
            std::vector<Socket*> sockets;
            for (auto& socket : m_sockets) {
                sockets.push_back(socket.get());
            }
            std::ostream out(&m_out);
            std::ostream err(&m_err);
            cli::RunSettings settings;
            settings.carriedImage = m_carried;
            settings.interrupt = &m_interrupt;
            settings.terminal = terminal;
            settings.redrawLines = terminal;
            settings.colour = colour;
            settings.columns = 100;
            settings.probeInterval = 5ms;
            settings.labels = m_labels.get();
            // The station's own copy of a shared record, in a folder not made yet.
            settings.stationRecord = (m_folder / "state" / "record.sqlite3").string();
            settings.makeWatch = [signal = m_signal] {
                return std::make_unique<TestWatch>(signal);
            };
            const cli::DriverFactory factory = [sockets, alive = m_drivers] {
                return std::make_shared<SocketDriver>(sockets, alive);
            };
            m_exitCode = cli::RunKorvoFlash(args, factory, out, err, settings);
            m_ended = true;
        });
    }
    // Whether the station ends within `time`.
    bool EndsWithin(std::chrono::milliseconds time) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (!m_ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        return m_ended;
    }
    // Waits for the station to end by itself; stops it with Ctrl-C after `patience`.
    int Wait(std::chrono::seconds patience = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!m_ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_TRUE(m_ended) << "the station did not end by itself\n" << m_err.Text();
        Stop();
        return m_exitCode;
    }
    void Stop() {
        if (m_thread.joinable()) {
            m_interrupt = true;
            m_thread.join();
        }
    }
    // Waits until the JSON events satisfy `done`; false after 60 s.
    bool WaitUntil(const std::function<bool(const std::vector<nlohmann::json>&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(JsonLines(m_out.Text()))) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "waited in vain\n" << m_err.Text();
        return false;
    }
    // Plugs adapter `i` in or pulls it out, and tells the station.
    void Attach(std::size_t i, bool attached) {
        {
            std::lock_guard<std::mutex> held(m_sockets[i]->lock);
            m_sockets[i]->attached = attached;
        }
        Announce();
    }
    // Tells the station that adapters came or went.
    void Announce() {
        {
            std::lock_guard<std::mutex> lock(m_signal->lock);
            m_signal->pending = true;
        }
        m_signal->changed.notify_all();
    }

    // How many of the station's drivers are not let go: its listing's, and one a slot.
    int Drivers() const { return m_drivers->load(); }

    // Pulls adapter `i` out from within a call to its board, which holds the socket's lock.
    void PullDuringACall(std::size_t i) {
        m_sockets[i]->attached = false;
        Announce();
    }

    std::vector<nlohmann::json> Events() { return JsonLines(m_out.Text()); }
    std::string Out() { return m_out.Text(); }
    std::string Err() { return m_err.Text(); }
    // The station's overall result: its last event.
    nlohmann::json Result() {
        const auto lines = Events();
        return lines.empty() ? nlohmann::json() : lines.back();
    }
    std::vector<record::RecordEntry> Rows() {
        record::RecordStatus status;
        const auto store = record::SqliteRecord::Open(
            recordPath(), record::SqliteRecord::Access::ReadOnly, status);
        std::vector<record::RecordEntry> rows;
        EXPECT_TRUE(store) << status.detail;
        if (store) {
            EXPECT_TRUE(store->Find({}, rows).ok());
        }
        return rows;
    }

private:
    std::vector<std::unique_ptr<Socket>> m_sockets;
    PlainImage m_image = MakePlainImage();
    std::vector<std::uint8_t> m_carried = Scrambled(m_image);
    std::filesystem::path m_folder;
    SharedText m_out;
    SharedText m_err;
    HeldText m_labelText;
    std::istream m_labelStream{&m_labelText};
    std::unique_ptr<cli::LineReader> m_labels = std::make_unique<cli::LineReader>(m_labelStream);
    std::shared_ptr<TestWatch::Signal> m_signal = std::make_shared<TestWatch::Signal>();
    std::atomic<bool> m_interrupt{false};
    std::shared_ptr<std::atomic<int>> m_drivers = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> m_ended{false};
    int m_exitCode = -1;
    std::thread m_thread;
};

std::vector<std::string> OutcomesOf(const std::vector<record::RecordEntry>& rows) {
    std::vector<std::string> outcomes;
    for (const auto& row : rows) {
        outcomes.push_back(row.outcome);
    }
    return outcomes;
}

TEST(KorvoFlashStation, RunsABoardOnceEachTimeItArrivesAndLabelsEachRow) {
    StationRig rig(1);
    EmulatedBoard& first = rig[0].Plug(true);
    rig.Start({"--limit", "2", "--label-prompt"}, "FIRST-0001\nSECOND-0002\n");
    ASSERT_TRUE(rig.WaitUntil(
        [](const auto& lines) { return SlotEvents(lines, "SLOT0001", "waiting_removal") == 1; }));
    // The board stays: many probes later it has been written once, and not found again.
    int writesOnce = 0;
    {
        std::lock_guard<std::mutex> held(rig[0].lock);
        writesOnce = BlockWrites(first);
    }
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard<std::mutex> held(rig[0].lock);
        EXPECT_EQ(BlockWrites(first), writesOnce);
    }
    EXPECT_EQ(SlotEvents(rig.Events(), "SLOT0001", "found"), 1);

    rig[0].Plug(false);
    ASSERT_TRUE(rig.WaitUntil(
        [](const auto& lines) { return SlotEvents(lines, "SLOT0001", "empty") == 2; }));
    EmulatedBoard& second = rig[0].Plug(true);
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();

    EXPECT_TRUE(Holds(first, rig.image()));
    EXPECT_TRUE(Holds(second, rig.image()));
    EXPECT_EQ(BlockWrites(first), writesOnce);
    EXPECT_EQ(BlockWrites(second), writesOnce);
    const nlohmann::json result = rig.Result();
    EXPECT_EQ(result["command"], "station");
    EXPECT_EQ(result["done"], 2);
    EXPECT_EQ(result["failed"], 0);
    const auto rows = rig.Rows();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].label, "FIRST-0001");
    EXPECT_EQ(rows[1].label, "SECOND-0002");
    for (const auto& row : rows) {
        EXPECT_EQ(row.outcome, "done");
        EXPECT_EQ(row.command, "station");
        EXPECT_EQ(row.adapterSerial, "SLOT0001");
    }
}

// One board, run again as --retries allows (a check that found blocks differ is not run again): the
// slot's outcome, the station's exit code, and a row for every run of the update.
struct BoardCase {
    std::string name;
    std::function<void(EmulatedBoard&, const PlainImage&)> setUp;
    std::vector<std::string> args;
    std::string outcome;
    int exitCode;
    std::vector<std::string> rows;
    bool holdsTheImage;
    bool writes;
};

class KorvoFlashStationBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(KorvoFlashStationBoard, EndsAsItsRunsDid) {
    const BoardCase& c = GetParam();
    StationRig rig(1);
    EmulatedBoard& board = rig[0].Plug(true, [&](EmulatedBoard& b) { c.setUp(b, rig.image()); });
    std::vector<std::string> args{"--limit", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    rig.Start(args);
    EXPECT_EQ(rig.Wait(), c.exitCode) << rig.Err();
    const auto events = rig.Events();
    EXPECT_EQ(SlotEvents(events, "SLOT0001", c.exitCode == 0 ? "done" : "failed"), 1);
    const auto slotEnd = std::find_if(events.begin(), events.end(), [](const auto& line) {
        return line.value("event", "") == "slot" && line.contains("outcome");
    });
    ASSERT_NE(slotEnd, events.end());
    EXPECT_EQ((*slotEnd)["outcome"], c.outcome);
    EXPECT_EQ(rig.Result()["outcome"], c.outcome);
    EXPECT_EQ(OutcomesOf(rig.Rows()), c.rows);
    EXPECT_EQ(Holds(board, rig.image()), c.holdsTheImage);
    EXPECT_EQ(BlockWrites(board) > 0, c.writes);
    const bool atRisk = c.exitCode == 7;
    EXPECT_EQ(
        rig.Err().find("DO NOT POWER OFF this board") != std::string::npos,
        atRisk || std::find(c.rows.begin(), c.rows.end(), "boot_block_at_risk") != c.rows.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationBoard,
    ::testing::Values(
        BoardCase{"Healthy",
                  [](EmulatedBoard&, const PlainImage&) {},
                  {},
                  "done",
                  0,
                  {"done"},
                  true,
                  true},
        BoardCase{
            "RefusedThenRunAgain",
            [](EmulatedBoard& b, const PlainImage&) { RefuseWrites(b, 1, kAttemptsPerBlock); },
            {"--retries", "1"},
            "done",
            0,
            {"write_failed", "done"},
            true,
            true},
        BoardCase{
            "RefusedWithoutRetries",
            [](EmulatedBoard& b, const PlainImage&) { RefuseWrites(b, 1, kAttemptsPerBlock); },
            {},
            "write_failed",
            1,
            {"write_failed"},
            false,
            true},
        // Pulled out during its write: silent for as long as a board removed, it is not run
        // again (a run again would meet the next board), and keeps the outcome of the run that
        // met it.
        BoardCase{"PulledOutDuringItsWrite",
                  [](EmulatedBoard& b, const PlainImage&) { b.DieAfterAnswer('W', 30); },
                  {"--retries", "2"},
                  "board_stopped_answering",
                  1,
                  {"board_stopped_answering"},
                  false,
                  true},
        // A boot block at risk is run again without --retries, and is then done.
        BoardCase{"BootBlockAtRiskRunAgain",
                  [](EmulatedBoard& b, const PlainImage&) { RefuseWrites(b, 63, 112); },
                  {},
                  "done",
                  0,
                  {"boot_block_at_risk", "done"},
                  true,
                  true},
        // ... or stays at risk when it fell silent, and is not run again.
        BoardCase{"BootBlockAtRiskAndGone",
                  [](EmulatedBoard& b, const PlainImage&) { b.DieAfterAnswer('R', 62); },
                  {},
                  "boot_block_at_risk",
                  7,
                  {"boot_block_at_risk"},
                  false,
                  true},
        BoardCase{"CheckingStationBoardEqual",
                  [](EmulatedBoard& b, const PlainImage& image) {
                      std::copy(image.begin() + 8, image.begin() + 8 + 63 * 2048,
                                b.loader().flash().begin());
                  },
                  {"--verify-only"},
                  "equal",
                  0,
                  {"equal"},
                  true,
                  false},
        BoardCase{"CheckingStationBoardDiffers",
                  [](EmulatedBoard&, const PlainImage&) {},
                  {"--verify-only", "--retries", "3"},
                  "differs",
                  6,
                  {"differs"},
                  false,
                  false}),
    [](const auto& info) { return info.param.name; });

TEST(KorvoFlashStation, RunsTwoBoardsAtOnceAndStopsAtTheLimit) {
    StationRig rig(3);
    std::vector<EmulatedBoard*> boards;
    for (std::size_t i = 0; i < 3; ++i) {
        boards.push_back(&rig[i].Plug(true));
    }
    rig.Start({"--limit", "2"});
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();
    const int written = static_cast<int>(std::count_if(
        boards.begin(), boards.end(), [&](const EmulatedBoard* b) { return BlockWrites(*b) > 0; }));
    const int holding =
        static_cast<int>(std::count_if(boards.begin(), boards.end(), [&](const EmulatedBoard* b) {
            return Holds(*b, rig.image());
        }));
    EXPECT_EQ(written, 2);
    EXPECT_EQ(holding, 2);
    const auto rows = rig.Rows();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_NE(rows[0].adapterSerial, rows[1].adapterSerial);
    EXPECT_EQ(rig.Result()["done"], 2);
}

TEST(KorvoFlashStation, TakesAdaptersAsTheyComeAndGo) {
    StationRig rig(1);
    rig.Attach(0, false);
    EmulatedBoard& board = rig[0].Plug(true);
    rig.Start({});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(SlotEvents(rig.Events(), "SLOT0001", "empty"), 0);
    rig.Attach(0, true);
    ASSERT_TRUE(rig.WaitUntil(
        [](const auto& lines) { return SlotEvents(lines, "SLOT0001", "waiting_removal") == 1; }));
    rig.Attach(0, false);
    ASSERT_TRUE(rig.WaitUntil([&](const auto&) {
        return rig.Err().find("SLOT0001: adapter removed") != std::string::npos;
    }));
    // The same board on its adapter plugged in again is a new arrival.
    rig.Attach(0, true);
    ASSERT_TRUE(rig.WaitUntil(
        [](const auto& lines) { return SlotEvents(lines, "SLOT0001", "waiting_removal") == 2; }));
    rig.interrupt() = true;
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();
    EXPECT_TRUE(Holds(board, rig.image()));
    EXPECT_EQ(OutcomesOf(rig.Rows()), (std::vector<std::string>{"done", "done"}));
    EXPECT_EQ(rig.Result()["done"], 2);
}

// An adapter pulled out, whatever its slot was doing: the slot's thread ends and its driver is let
// go (the listing's stays), so that a shift of adapters coming and going leaves none behind; the
// adapter plugged in again gets a slot that works.
enum class PulledWhile { WaitingForABoard, WaitingForItsLabel, WritingItsBoard, WaitingForRemoval };

struct PulledCase {
    std::string name;
    PulledWhile when;
};

class KorvoFlashStationPulled : public ::testing::TestWithParam<PulledCase> {};

TEST_P(KorvoFlashStationPulled, LetsTheSlotGo) {
    const PulledCase& c = GetParam();
    StationRig rig(1);
    if (c.when != PulledWhile::WaitingForABoard) {
        rig[0].Plug(true, [&](EmulatedBoard& b) {
            if (c.when == PulledWhile::WritingItsBoard) {
                b.beforeCall = [&rig, &b, pulled = false](DriverCall call, int) mutable {
                    if (!pulled && call == DriverCall::Write && BlockWrites(b) == 20) {
                        pulled = true;
                        rig.PullDuringACall(0);
                    }
                };
            }
        });
    }
    rig.Start({});
    const std::string awaited = c.when == PulledWhile::WaitingForABoard  ? "empty"
                                : c.when == PulledWhile::WritingItsBoard ? "flashing"
                                                                         : "waiting_removal";
    ASSERT_TRUE(rig.WaitUntil(
        [&](const auto& lines) { return SlotEvents(lines, "SLOT0001", awaited) >= 1; }));
    if (c.when != PulledWhile::WritingItsBoard) {
        EXPECT_EQ(rig.Drivers(), 2);
        rig.Attach(0, false);
    }
    ASSERT_TRUE(rig.WaitUntil([&](const auto&) { return rig.Drivers() == 1; }))
        << "drivers not let go: " << rig.Drivers();

    rig.Attach(0, true);
    ASSERT_TRUE(rig.WaitUntil(
        [&](const auto& lines) { return SlotEvents(lines, "SLOT0001", "empty") == 2; }));
    EXPECT_EQ(rig.Drivers(), 2);
    rig.interrupt() = true;
    rig.Wait();
    EXPECT_EQ(rig.Drivers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationPulled,
    ::testing::Values(PulledCase{"WaitingForABoard", PulledWhile::WaitingForABoard},
                      PulledCase{"WaitingForItsLabel", PulledWhile::WaitingForItsLabel},
                      PulledCase{"WritingItsBoard", PulledWhile::WritingItsBoard},
                      PulledCase{"WaitingForRemoval", PulledWhile::WaitingForRemoval}),
    [](const auto& info) { return info.param.name; });

// Ctrl-C while the station only waits, for a board or for a board's label on a stdin that stays
// open: it ends at once, and the board waiting for its label is not started.
struct WaitingCase {
    std::string name;
    bool board;
    std::vector<std::string> args;
    std::string waitsFor;  // what stderr says once the station waits
};

class KorvoFlashStationWaiting : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(KorvoFlashStationWaiting, EndsAtCtrlC) {
    const WaitingCase& c = GetParam();
    StationRig rig(1);
    EmulatedBoard& board = rig[0].Plug(c.board);
    rig.Start(c.args, "", true);
    ASSERT_TRUE(rig.WaitUntil(
        [&](const auto&) { return rig.Err().find(c.waitsFor) != std::string::npos; }));
    rig.interrupt() = true;
    EXPECT_TRUE(rig.EndsWithin(3s)) << rig.Err();
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();
    EXPECT_EQ(BlockWrites(board), 0);
    EXPECT_TRUE(rig.Rows().empty());
    EXPECT_EQ(rig.Result()["done"], 0);
    EXPECT_EQ(
        rig.Err().find("SLOT0001: no label came; the board was not started") != std::string::npos,
        c.board);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationWaiting,
    ::testing::Values(
        WaitingCase{"ForABoard", false, {}, "SLOT0001: adapter at"},
        WaitingCase{"ForALabel", true, {"--label-prompt"}, "SLOT0001: label of this board: "}),
    [](const auto& info) { return info.param.name; });

// stdin ends after the first board's label: the end is said once, no label is asked for again,
// and each board after it is flashed without one (or with --label's), which its line says.
struct EndOfLabelsCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> labels;  // of the three rows
    std::string laterBoard;           // what the third board's line says
};

class KorvoFlashStationEndOfLabels : public ::testing::TestWithParam<EndOfLabelsCase> {};

TEST_P(KorvoFlashStationEndOfLabels, FlashesTheRestWithoutAsking) {
    const EndOfLabelsCase& c = GetParam();
    StationRig rig(1);
    std::vector<std::string> args{"--label-prompt", "--limit", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    rig[0].Plug(true);
    rig.Start(args, "FIRST-0001\n");
    for (int board = 1; board <= 2; ++board) {
        ASSERT_TRUE(rig.WaitUntil([&](const auto& lines) {
            return SlotEvents(lines, "SLOT0001", "waiting_removal") == board;
        }));
        rig[0].Plug(false);
        ASSERT_TRUE(rig.WaitUntil([&](const auto& lines) {
            return SlotEvents(lines, "SLOT0001", "empty") == board + 1;
        }));
        rig[0].Plug(true);
    }
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();
    const auto rows = rig.Rows();
    ASSERT_EQ(rows.size(), 3U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, c.labels[i]) << "row " << i;
        EXPECT_EQ(rows[i].outcome, "done");
    }
    const std::string err = rig.Err();
    const auto count = [&](const std::string& text) {
        int found = 0;
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("label of this board: "), 2) << err;
    EXPECT_EQ(count("stdin has ended: no more labels are read"), 1) << err;
    EXPECT_EQ(count(c.laterBoard), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationEndOfLabels,
    ::testing::Values(EndOfLabelsCase{"WithoutALabel",
                                      {},
                                      {"FIRST-0001", "", ""},
                                      "SLOT0001: flashed without a label (stdin has ended)"},
                      EndOfLabelsCase{"WithTheRunsLabel",
                                      {"--label", "BATCH-7"},
                                      {"FIRST-0001", "BATCH-7", "BATCH-7"},
                                      "SLOT0001: labelled BATCH-7 (stdin has ended)"}),
    [](const auto& info) { return info.param.name; });

// A board that falls silent during its run, as one pulled out does: its run ends after as many
// unanswered reads as a removal takes, not after every attempt at every block, with the outcome
// it met; the slot takes it as removed at once, so that the next board, plugged in right after,
// is a new arrival and is flashed.
struct SilentCase {
    std::string name;
    char command;    // the board falls silent after its answer to this command's
    int occurrence;  // n-th occurrence
    std::string outcome;
    int blocksWritten;  // the block writes that reached it
};

class KorvoFlashStationSilent : public ::testing::TestWithParam<SilentCase> {};

TEST_P(KorvoFlashStationSilent, TakesTheBoardAsRemoved) {
    const SilentCase& c = GetParam();
    StationRig rig(1);
    EmulatedBoard& first =
        rig[0].Plug(true, [&](EmulatedBoard& b) { b.DieAfterAnswer(c.command, c.occurrence); });
    rig.Start({"--limit", "2"});
    ASSERT_TRUE(rig.WaitUntil(
        [](const auto& lines) { return SlotEvents(lines, "SLOT0001", "failed") == 1; }));
    EmulatedBoard& second = rig[0].Plug(true);
    EXPECT_EQ(rig.Wait(), c.outcome == "boot_block_at_risk" ? 7 : 1) << rig.Err();

    EXPECT_EQ(BlockWrites(first), c.blocksWritten);
    EXPECT_TRUE(Holds(second, rig.image()));
    EXPECT_EQ(OutcomesOf(rig.Rows()), (std::vector<std::string>{c.outcome, "done"}));
    EXPECT_EQ(SlotEvents(rig.Events(), "SLOT0001", "waiting_removal"), 1)
        << "only the second board is waited for";
    EXPECT_NE(rig.Err().find("SLOT0001: the board stopped answering for as long as a board "
                             "removed"),
              std::string::npos)
        << rig.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationSilent,
    ::testing::Values(SilentCase{"DuringTheWrite", 'W', 20, "board_stopped_answering", 20},
                      SilentCase{"AtTheBootBlock", 'R', 62, "boot_block_at_risk", 63}),
    [](const auto& info) { return info.param.name; });

TEST(KorvoFlashStation, CtrlCLetsTheWriteUnderWayFinish) {
    StationRig rig(1);
    std::atomic<bool>& interrupt = rig.interrupt();
    EmulatedBoard& board = rig[0].Plug(true, [&](EmulatedBoard& b) {
        b.beforeCall = [&interrupt, &b](DriverCall call, int) {
            if (call == DriverCall::Write && BlockWrites(b) == 20) {
                interrupt = true;
            }
        };
    });
    rig.Start({});
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();
    EXPECT_TRUE(Holds(board, rig.image()));
    EXPECT_NE(rig.Err().find("Ctrl-C: no board is started any more"), std::string::npos);
    EXPECT_EQ(rig.Result()["done"], 1);
}

// On a terminal: one screen, its slot's line saying how the board ended, in colour unless the
// terminal takes none; a board at risk says not to power it off either way. The board's own
// messages and lines are printed above the block.
struct ScreenCase {
    std::string name;
    std::function<void(EmulatedBoard&)> setUp;
    std::vector<std::string> args;
    bool colour;
    std::string state;     // the slot's state at the end
    std::string escape;    // the escape that colours the slot's line
    std::string progress;  // a progress the slot's line showed
    std::string message;   // a line of the board's, with the slot's name before it
};

class KorvoFlashStationScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(KorvoFlashStationScreen, ShowsEachSlotsLine) {
    const ScreenCase& c = GetParam();
    StationRig rig(1);
    rig.terminal = true;
    rig.colour = c.colour;
    rig[0].Plug(true, c.setUp);
    std::vector<std::string> args{"--limit", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    rig.Start(args);
    rig.Wait();
    const std::string err = rig.Err();
    EXPECT_NE(err.find(c.state), std::string::npos) << err;
    EXPECT_NE(err.find(c.progress), std::string::npos) << "no progress in the slot's line";
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("A\r\x1b[2K"), std::string::npos) << "the block is not redrawn in place";
    // Colours (SGR: ESC [ ... m) only where asked.
    EXPECT_EQ(err.find(c.escape) != std::string::npos, c.colour);
    EXPECT_EQ(err.find("\x1b[0m") != std::string::npos, c.colour);
    EXPECT_EQ(rig.Out(), "");
}

const auto kHealthy = [](EmulatedBoard&) {};
const auto kGoneAfterItsLastRead = [](EmulatedBoard& b) { b.DieAfterAnswer('R', 62); };

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationScreen,
    ::testing::Values(ScreenCase{"DoneInColour",
                                 kHealthy,
                                 {},
                                 true,
                                 "done: remove the board",
                                 "\x1b[32m",
                                 "Writing block 1/63",
                                 "SLOT0001: korvo-flash: Flash Complete!"},
                      ScreenCase{"DoneWithoutColour",
                                 kHealthy,
                                 {},
                                 false,
                                 "done: remove the board",
                                 "\x1b[32m",
                                 "Writing block 1/63",
                                 "SLOT0001: korvo-flash: Updating the board from firmware"},
                      ScreenCase{"AtRiskInColour",
                                 kGoneAfterItsLastRead,
                                 {},
                                 true,
                                 "DO NOT POWER OFF: boot block at risk",
                                 "\x1b[1;41;37m",
                                 "Writing block 1/63",
                                 "** DO NOT POWER OFF BOARD!! **"},
                      ScreenCase{"AtRiskWithoutColour",
                                 kGoneAfterItsLastRead,
                                 {},
                                 false,
                                 "DO NOT POWER OFF: boot block at risk",
                                 "\x1b[1;41;37m",
                                 "Writing block 1/63",
                                 "korvo-flash: SLOT0001: the board stopped answering"},
                      ScreenCase{
                          "Differs",
                          kHealthy,
                          {"--verify-only"},
                          true,
                          "failed: remove the board",
                          "\x1b[31m",
                          "block 1/63",
                          "SLOT0001: block 0 at device address 0 (0x0000) differs from the image"}),
    [](const auto& info) { return info.param.name; });

// An adapter pulled out during its board's write: its line leaves the screen and does not come
// back when the run ends; the board's messages, and how it ended, are said above the block.
TEST(KorvoFlashStationScreen, ShowsOnlyTheSlotsThatAreThere) {
    StationRig rig(1);
    rig.terminal = true;
    rig[0].Plug(true, [&rig](EmulatedBoard& b) {
        b.beforeCall = [&rig, &b, pulled = false](DriverCall call, int) mutable {
            if (!pulled && call == DriverCall::Write && BlockWrites(b) == 20) {
                pulled = true;
                rig.PullDuringACall(0);
            }
        };
    });
    // The run goes on only once the station has taken the slot away.
    rig[0].whilePulled = [&rig] {
        rig.WaitUntil([&](const auto&) {
            return rig.Err().find("SLOT0001: adapter removed") != std::string::npos;
        });
    };
    rig.Start({});
    ASSERT_TRUE(rig.WaitUntil([&](const auto&) { return rig.Drivers() == 1; }));
    rig.interrupt() = true;
    rig.Wait();
    const std::string err = rig.Err();
    const std::string lastBlock = err.substr(err.rfind("last board"));
    EXPECT_NE(lastBlock.find("(no adapter attached)"), std::string::npos) << lastBlock;
    EXPECT_EQ(lastBlock.find("FT"), std::string::npos) << lastBlock;
    EXPECT_EQ(lastBlock.find("SLOT0001"), std::string::npos) << lastBlock;
    EXPECT_NE(err.find("SLOT0001: korvo-flash: Write Failure!"), std::string::npos) << err;
    EXPECT_NE(err.find("korvo-flash: SLOT0001: failed (boot_block_at_risk)"), std::string::npos)
        << err;
}

TEST(KorvoFlashStationScreen, CutsEveryLineToTheTerminalsWidth) {
    cli::SlotLine slot;
    slot.port = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0";
    slot.serial = "FT0001";
    slot.state = "writing";
    slot.progress = "Writing block 26/63  41 %  \u00b7  0:12 left";
    for (const std::size_t columns : {std::size_t{40}, std::size_t{80}}) {
        for (const std::string& line : cli::RenderStation({slot}, {3, 1, 41.5}, false, columns)) {
            const std::size_t cells = static_cast<std::size_t>(
                std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
            EXPECT_LT(cells, columns) << line;
        }
    }
}

struct UsageCase {
    std::vector<std::string> args;
};

class KorvoFlashStationUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(KorvoFlashStationUsage, RefusesANumberItCannotTake) {
    StationRig rig(1);
    EmulatedBoard& board = rig[0].Plug(true);
    rig.Start(GetParam().args);
    EXPECT_EQ(rig.Wait(), 2);
    EXPECT_EQ(rig.Result()["outcome"], "usage_error");
    EXPECT_TRUE(board.transcript().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, KorvoFlashStationUsage,
                         ::testing::Values(UsageCase{{"--retries", "x"}},
                                           UsageCase{{"--retries", "-1"}},
                                           UsageCase{{"--limit", "0"}},
                                           UsageCase{{"--limit", "1.5"}}));

#ifndef _WIN32
// A line's shared record whose server stalls (every process stopped with SIGSTOP) or is stopped
// in the middle of a station's run: the boards that arrive meanwhile are flashed as fast as the
// first, and once the server answers again every row reaches it by itself, once, while the
// station still runs.
struct ServerTrouble {
    std::string name;
    std::function<bool(PgCluster&)> begin;
    std::function<bool(PgCluster&)> end;
};

class KorvoFlashStationSharedRecord : public ::testing::TestWithParam<ServerTrouble> {};

// The server's rows: key to outcome, "" while running; `doubled` when a key came twice.
std::map<std::string, std::string> ServerOutcomes(const std::string& url, bool& doubled) {
    record::RecordStatus status;
    const auto server = record::OpenRecord(url, false, status);
    std::vector<record::RecordEntry> rows;
    std::map<std::string, std::string> outcomes;
    doubled = false;
    if (server && server->Find({}, rows).ok()) {
        for (const auto& row : rows) {
            doubled = doubled || outcomes.count(row.key) > 0;
            outcomes[row.key] = row.outcome;
        }
    }
    return outcomes;
}

// Waits up to 30 s until the server holds `count` rows, each finished "done".
bool ServerGetsDoneRows(const std::string& url, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        bool doubled = false;
        const auto outcomes = ServerOutcomes(url, doubled);
        const bool all = outcomes.size() == count &&
                         std::all_of(outcomes.begin(), outcomes.end(),
                                     [](const auto& o) { return o.second == "done"; });
        if (all && !doubled) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << outcomes.size() << " rows on the server, " << count << " expected"
                          << (doubled ? ", one twice" : "");
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
}

TEST_P(KorvoFlashStationSharedRecord, NoBoardWaitsOnTheServerAndEveryRowReachesItOnce) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.running()) << cluster.problem();
    ASSERT_TRUE(cluster.CreateDatabase("line"));
    const std::string url = cluster.Url("line");
    StationRig rig(1);
    rig.recordLocation = url;
    rig.Start({});
    int arrivals = 0;
    // Plugs a new board in (the last one pulled out first) and waits until it is written; how
    // long that took.
    const auto flashNext = [&] {
        if (arrivals > 0) {
            rig[0].Plug(false);
            EXPECT_TRUE(rig.WaitUntil([&](const auto& lines) {
                return SlotEvents(lines, "SLOT0001", "empty") == arrivals + 1;
            }));
        }
        const auto plugged = std::chrono::steady_clock::now();
        rig[0].Plug(true);
        ++arrivals;
        EXPECT_TRUE(rig.WaitUntil([&](const auto& lines) {
            return SlotEvents(lines, "SLOT0001", "waiting_removal") == arrivals;
        }));
        return std::chrono::steady_clock::now() - plugged;
    };
    const auto first = flashNext();
    ASSERT_TRUE(ServerGetsDoneRows(url, 1));

    ASSERT_TRUE(GetParam().begin(cluster));
    for (int board = 0; board < 3; ++board) {
        EXPECT_LT(flashNext(), first + 2s) << "a board waited on the server";
    }
    ASSERT_TRUE(GetParam().end(cluster));
    EXPECT_TRUE(ServerGetsDoneRows(url, 4)) << rig.Err();

    rig.interrupt() = true;
    EXPECT_EQ(rig.Wait(), 0) << rig.Err();
    EXPECT_EQ(rig.Result()["done"], 4);
    EXPECT_EQ(rig.Err().find("rows stay in"), std::string::npos) << rig.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashStationSharedRecord,
    ::testing::Values(ServerTrouble{"StalledWithSigstop", [](PgCluster& c) { return c.Pause(); },
                                    [](PgCluster& c) { return c.Resume(); }},
                      ServerTrouble{"StoppedAndStarted", [](PgCluster& c) { return c.Stop(); },
                                    [](PgCluster& c) { return c.Start(); }}),
    [](const auto& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace korvo::testing
