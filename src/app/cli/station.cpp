// The station: the main thread lists the adapters whenever the system says one came or went (or
// on a timer where it says nothing) and keeps a slot for each; a slot's thread probes its
// adapter with the identify about once a second, and the first answer starts the board's run.
// A board that was run stays claimed until two probes in a row meet silence, or its adapter
// goes, so that it is never run twice while it stays; a board silent for as long during its run
// counts as removed when the run ends.
#include "app/cli/station.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/cli/adapter_choice.h"
#include "app/cli/commands.h"
#include "app/cli/every_board.h"
#include "app/cli/reporter.h"
#include "app/cli/station_screen.h"
#include "app/cli/updater_session.h"
#include "link/serial_link.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"
#include "update/loader_probe.h"

namespace korvo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The listing's pace where the system does not say when adapters come and go.
constexpr std::chrono::milliseconds kListInterval{500};
// How long the main thread waits on the system's word before it looks at Ctrl-C and --limit.
constexpr std::chrono::milliseconds kWatchWake{250};
// How often a wait for a board's label looks at Ctrl-C and at its adapter.
constexpr std::chrono::milliseconds kLabelWake{100};
// Probes in a row that must meet silence before a board counts as gone: one lost answer on a
// noisy line is not a board pulled out, and a board still there is never run twice.
constexpr int kSilentProbesForRemoval = 2;
// The least silence during a board's run that counts as the board removed, however short the
// probes' interval: a board busy for a moment, or a machine slow for one, is not a board pulled
// out. At the probes' own pace (kSilentProbesForRemoval of about a second each) it is the same.
constexpr std::chrono::milliseconds kLeastSilenceForRemoval{2000};

// Whether a loader answers the identify on the adapter `target` names; Ctrl-C stops it. The
// board's run opens the adapter again itself.
bool Probe(SerialDriver& driver, const LinkTarget& target, const std::atomic<bool>& interrupt) {
    CliDriver cliDriver(driver, nullptr, interrupt);
    return LoaderAnswers(cliDriver, target);
}

// The driver of a board's run at the station. A board silent for as long as the probes take to
// find a board gone (kSilentProbesForRemoval unanswered, each after its interval; at least
// kLeastSilenceForRemoval, and that many read time-outs) counts as gone, its silence counted in
// the read time-outs it let pass: from then on nothing more reaches the adapter, which
// may by now lead to the next board. Every write is taken and every read meets silence at once,
// so that the run's remaining attempts end it without waiting, with the outcome that a silent
// board gives it (a boot block at risk stays at risk).
class SilenceWatch : public SerialDriver {
public:
    SilenceWatch(SerialDriver& driver, std::chrono::milliseconds probeInterval)
        : m_driver(driver), m_probeInterval(probeInterval) {}

    bool gone() const { return m_gone; }

    FtStatus FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) override {
        return m_driver.FT_OpenEx(arg, flags, handle);
    }
    FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override {
        return m_driver.FT_CreateDeviceInfoList(count);
    }
    FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                    std::uint32_t* id, std::uint32_t* locationId,
                                    char* serialNumber, char* description,
                                    FtHandle* handle) override {
        return m_driver.FT_GetDeviceInfoDetail(index, flags, type, id, locationId, serialNumber,
                                               description, handle);
    }
    FtStatus GetDevicePlace(std::uint32_t index, std::string* place, std::string* alias) override {
        return m_driver.GetDevicePlace(index, place, alias);
    }
    FtStatus FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) override {
        return m_driver.FT_SetBaudRate(handle, bitsPerSecond);
    }
    FtStatus FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                               std::uint8_t xoff) override {
        return m_driver.FT_SetFlowControl(handle, flow, xon, xoff);
    }
    FtStatus FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override {
        return m_driver.FT_SetLatencyTimer(handle, milliseconds);
    }
    FtStatus FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                 std::uint32_t outTransferBytes) override {
        return m_driver.FT_SetUSBParameters(handle, inTransferBytes, outTransferBytes);
    }
    FtStatus FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                       std::uint8_t stopBits, std::uint8_t parity) override {
        return m_driver.FT_SetDataCharacteristics(handle, wordLength, stopBits, parity);
    }
    FtStatus FT_SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                         std::uint8_t errorChar, std::uint8_t errorEnable) override {
        return m_driver.FT_SetChars(handle, eventChar, eventEnable, errorChar, errorEnable);
    }
    FtStatus FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                            std::uint32_t writeMilliseconds) override {
        const FtStatus status =
            m_driver.FT_SetTimeouts(handle, readMilliseconds, writeMilliseconds);
        if (status == kFtOk) {
            m_readTimeout = std::chrono::milliseconds(readMilliseconds);
        }
        return status;
    }
    FtStatus FT_Purge(FtHandle handle, std::uint32_t mask) override {
        return m_driver.FT_Purge(handle, mask);
    }
    FtStatus FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t* written) override {
        if (m_gone) {
            *written = count;
            return kFtOk;
        }
        return m_driver.FT_Write(handle, buffer, count, written);
    }
    FtStatus FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t* received) override {
        if (m_gone) {
            *received = 0;
            return kFtOk;
        }
        const FtStatus status = m_driver.FT_Read(handle, buffer, count, received);
        if (*received > 0) {
            m_silentReads = 0;
        } else if (status == kFtOk && count > 0) {
            // A read that waited its whole time-out for nothing.
            ++m_silentReads;
            const std::chrono::milliseconds silence = m_silentReads * m_readTimeout;
            m_gone = m_silentReads >= kSilentProbesForRemoval &&
                     silence >= kSilentProbesForRemoval * m_probeInterval &&
                     silence >= kLeastSilenceForRemoval;
        }
        return status;
    }
    FtStatus FT_Close(FtHandle handle) override { return m_driver.FT_Close(handle); }

private:
    SerialDriver& m_driver;
    const std::chrono::milliseconds m_probeInterval;
    std::chrono::milliseconds m_readTimeout = kReadTimeout;
    int m_silentReads = 0;  // in a row
    bool m_gone = false;
};

struct Slot {
    AdapterInfo adapter;
    std::string name;
    LinkTarget target;
    std::shared_ptr<SerialDriver> driver;
    bool leave = false;  // its adapter went away, or the station stops; under the station's lock
    bool ended = false;  // its thread has nothing more to do and may be joined; under the lock
    std::thread thread;
};

// A number of the command line (--retries, --limit): a whole number of 0 or more.
std::optional<int> CountOf(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

class Station {
public:
    Station(Invocation& run, int retries, std::optional<int> limit)
        : m_run(run), m_retries(retries), m_limit(limit) {
        // A screen redrawn in place on a terminal that takes cursor movements; plain lines
        // otherwise, and when labels are typed in, whose echo would break the block.
        if (run.settings.redrawLines && !run.reporter.json() && !run.options.labelPrompt) {
            m_screen =
                std::make_unique<StationScreen>(run.err, run.settings.colour, run.settings.columns);
        }
    }

    int Run();

private:
    // The main thread: lists the adapters and keeps a slot for each until the station stops.
    void Watch();
    void KeepSlots(const std::vector<AdapterInfo>& adapters);
    // Joins the threads of the slots whose adapter went away and that have ended, and lets their
    // drivers go: true when there were any.
    bool Reap();
    bool Reapable() const;  // under m_lock
    void SlotLoop(Slot& slot);
    // Waits until `time` after `since`, or less when the slot is to leave: false then.
    bool Pause(Slot& slot, Clock::time_point since, Clock::duration time);
    bool Leaving(const Slot& slot) const;  // under m_lock
    // A board may be started: the station is not stopping, and --limit leaves room for it.
    bool Claim();
    void Unclaim();  // the board claimed was not started after all
    // The board's run, again as --retries allows: its exit code and outcome word. `silent`:
    // the board fell silent for as long as it takes to count as removed, and was not run again.
    std::pair<int, std::string> RunTheBoard(Slot& slot, const std::string& label, bool& silent);
    int RunOnce(Slot& slot, const std::string& label, std::string& outcome, bool& silent);
    void Finished(int exitCode, const std::string& outcome);
    // The label of the board just found, read from stdin with --label-prompt, one slot at a
    // time; none when the slot is to leave (Ctrl-C, its adapter gone) before one came.
    std::optional<std::string> LabelFor(const Slot& slot);
    std::optional<std::string> ReadLabel(const Slot& slot, bool& ended);
    // Says what a slot does now: a line on stderr, and with --json an event.
    void Say(const Slot& slot, SlotState state, const std::string& outcome = {},
             int exitCode = kExitDone);
    void SayLine(const std::string& line);
    // What the station says next starts on a line of its own, not after an open prompt; under
    // m_outputLock.
    void EndPrompt();
    // The slot's line on the screen for `state`: false when the slot has no line any more.
    bool ShowSlot(const Slot& slot, SlotState state, const std::string& outcome, int exitCode);
    StationCounts Counts() const;  // under m_lock
    int Totals();

    Invocation& m_run;
    const int m_retries;
    const std::optional<int> m_limit;
    const Clock::time_point m_start = Clock::now();

    mutable std::mutex m_lock;  // the slots and the counts
    std::condition_variable m_wake;
    std::map<std::string, std::unique_ptr<Slot>> m_slots;  // by name
    // Slots whose adapter went away, until their thread ends: a board's run under way finishes
    // first. An adapter that comes back before then gets its new slot after.
    std::vector<std::unique_ptr<Slot>> m_gone;
    bool m_stopping = false;
    bool m_prompting = false;    // a slot waits for its label
    bool m_labelsEnded = false;  // stdin has ended: no label is read any more
    int m_claimed = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_worst = kExitDone;
    std::string m_worstOutcome{"done"};

    std::mutex m_outputLock;                  // whole lines on the shared streams
    bool m_promptOpen = false;                // a label's prompt ends stderr's last line
    std::unique_ptr<StationScreen> m_screen;  // null: a line per event
};

int Station::Run() {
    SayLine(m_limit ? FillIn(kStationWatchingFor, {{"count", std::to_string(*m_limit)}})
                    : std::string(kStationWatching));
    if (m_screen) {
        m_screen->SetCounts({});
    }
    Watch();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        for (auto& [name, slot] : m_slots) {
            slot->leave = true;
        }
    }
    m_wake.notify_all();
    for (auto& [name, slot] : m_slots) {
        slot->thread.join();
    }
    for (auto& slot : m_gone) {
        slot->thread.join();
    }
    return Totals();
}

void Station::Watch() {
    const std::unique_ptr<AdapterWatch> watch =
        m_run.settings.makeWatch ? m_run.settings.makeWatch() : nullptr;
    const std::shared_ptr<SerialDriver> lister = m_run.makeDriver();
    bool list = true;
    for (;;) {
        if (m_run.interrupt.load()) {
            SayLine(std::string(kStationStopping));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping) {
                return;
            }
        }
        // An adapter that came back while its old slot still ran is taken once that slot is gone.
        list = Reap() || list;
        if (list) {
            const AdapterList listed = ListAdapters(*lister);
            if (listed.status == kFtOk) {
                KeepSlots(listed.adapters);
            }
        }
        if (watch) {
            list = watch->WaitForChange(kWatchWake);
        } else {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_for(lock, kListInterval, [this] { return m_stopping || Reapable(); });
            list = true;
        }
    }
}

void Station::KeepSlots(const std::vector<AdapterInfo>& adapters) {
    std::set<std::string> present;
    std::vector<Slot*> added;
    std::vector<std::string> removed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const AdapterInfo& adapter : adapters) {
            const std::string name = BoardName(adapter);
            present.insert(name);
            const bool stillGoing =
                std::any_of(m_gone.begin(), m_gone.end(),
                            [&](const std::unique_ptr<Slot>& gone) { return gone->name == name; });
            if (m_slots.count(name) != 0 || stillGoing) {
                continue;
            }
            auto slot = std::make_unique<Slot>();
            slot->adapter = adapter;
            slot->name = name;
            slot->target = TargetOf(adapter);
            slot->driver = m_run.makeDriver();
            added.push_back(slot.get());
            m_slots.emplace(name, std::move(slot));
        }
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            if (present.count(it->first) == 0) {
                it->second->leave = true;
                removed.push_back(it->first);
                m_gone.push_back(std::move(it->second));
                it = m_slots.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_wake.notify_all();
    for (const std::string& name : removed) {
        if (m_screen) {
            m_screen->RemoveSlot(name);
        }
        SayLine(FillIn(kSlotAdapterRemoved, {{"slot", name}}));
    }
    for (Slot* slot : added) {
        if (m_screen) {
            m_screen->AddSlot(slot->name, {});
        }
        Say(*slot, SlotState::Empty);
        slot->thread = std::thread([this, slot] {
            SlotLoop(*slot);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                slot->ended = true;
            }
            m_wake.notify_all();
        });
    }
}

bool Station::Reapable() const {
    return std::any_of(m_gone.begin(), m_gone.end(),
                       [](const std::unique_ptr<Slot>& slot) { return slot->ended; });
}

bool Station::Reap() {
    std::vector<std::unique_ptr<Slot>> ended;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto firstEnded =
            std::stable_partition(m_gone.begin(), m_gone.end(),
                                  [](const std::unique_ptr<Slot>& slot) { return !slot->ended; });
        std::move(firstEnded, m_gone.end(), std::back_inserter(ended));
        m_gone.erase(firstEnded, m_gone.end());
    }
    for (const auto& slot : ended) {
        slot->thread.join();
    }
    // The slots go here, and their drivers with them.
    return !ended.empty();
}

bool Station::Leaving(const Slot& slot) const {
    return slot.leave || m_stopping || m_run.interrupt.load();
}

bool Station::Pause(Slot& slot, Clock::time_point since, Clock::duration time) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait_until(lock, since + time, [&] { return Leaving(slot); });
    return !Leaving(slot);
}

bool Station::Claim() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopping || m_run.interrupt.load() || (m_limit && m_claimed >= *m_limit)) {
        return false;
    }
    ++m_claimed;
    return true;
}

void Station::Unclaim() {
    std::lock_guard<std::mutex> lock(m_lock);
    --m_claimed;
}

void Station::SlotLoop(Slot& slot) {
    // A probe starts every interval, however long the one before took: a board is found within
    // about an interval of its first answer.
    const std::chrono::milliseconds probeInterval = m_run.settings.probeInterval;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (Leaving(slot)) {
                return;
            }
        }
        const Clock::time_point probed = Clock::now();
        if (!Probe(*slot.driver, slot.target, m_run.interrupt) || !Claim()) {
            if (!Pause(slot, probed, probeInterval)) {
                return;
            }
            continue;
        }
        Say(slot, SlotState::Found);
        const std::optional<std::string> label = LabelFor(slot);
        if (!label) {
            Unclaim();
            SayLine(FillIn(kSlotNotStarted, {{"slot", slot.name}}));
            return;
        }
        bool wentSilent = false;
        const auto [exitCode, outcome] = RunTheBoard(slot, *label, wentSilent);
        Finished(exitCode, outcome);
        Say(slot, exitCode == kExitDone ? SlotState::Done : SlotState::Failed, outcome, exitCode);
        {
            // A board whose adapter went with it is not waited for.
            std::lock_guard<std::mutex> lock(m_lock);
            if (slot.leave) {
                return;
            }
        }
        if (wentSilent) {
            // Its silence was as long as the probes' for a board removed: the next board that
            // answers is a new one.
            SayLine(FillIn(kSlotBoardSilent, {{"slot", slot.name}}));
            Say(slot, SlotState::Empty);
            continue;
        }
        Say(slot, SlotState::WaitingRemoval);
        int silent = 0;
        Clock::time_point last = Clock::now();
        while (silent < kSilentProbesForRemoval) {
            if (!Pause(slot, last, probeInterval)) {
                return;
            }
            last = Clock::now();
            silent = Probe(*slot.driver, slot.target, m_run.interrupt) ? 0 : silent + 1;
        }
        Say(slot, SlotState::Empty);
    }
}

std::pair<int, std::string> Station::RunTheBoard(Slot& slot, const std::string& label,
                                                 bool& silent) {
    // The board's outcome is its worst run's until a run ends done: a run again that could not
    // reach the board does not take back what an earlier run met, and a boot block at risk
    // stays at risk.
    std::optional<std::pair<int, std::string>> worst;
    for (int attempt = 0;; ++attempt) {
        std::string outcome;
        const int exitCode = RunOnce(slot, label, outcome, silent);
        if (exitCode == kExitDone) {
            return {exitCode, outcome};
        }
        const bool stopped = exitCode > kExitSignalBase;
        if (!worst || (!stopped && Severity(exitCode) > Severity(worst->first))) {
            worst = {exitCode, outcome};
        }
        // A board whose boot block may be at risk is run again even without --retries.
        const bool atRisk = worst->first == kExitBootBlockAtRisk;
        const int allowed = std::max(m_retries, atRisk ? 1 : 0);
        // A check that read every block and found them differ has its answer: another run
        // would read the same.
        // Nor is a board that fell silent run again: a run again would meet the next board.
        const bool final = exitCode == kExitDiffers || stopped || silent || m_run.interrupt.load();
        if (attempt >= allowed || final) {
            return *worst;
        }
        SayLine(FillIn(atRisk ? kSlotRetryAtRisk : kSlotRetry,
                       {{"slot", slot.name},
                        {"outcome", outcome},
                        {"attempt", std::to_string(attempt + 1)},
                        {"retries", std::to_string(allowed)}}));
    }
}

int Station::RunOnce(Slot& slot, const std::string& label, std::string& outcome, bool& silent) {
    const Options& options = m_run.options;
    const bool json = m_run.reporter.json();
    const std::string prefix = FillIn(kBoardPrefix, {{"board", slot.name}});
    LineSink outSink(m_run.out, m_outputLock, json ? "" : prefix);
    LineSink errSink(m_run.err, m_outputLock, prefix);
    std::optional<SlotLineSink> screenOut;
    std::optional<SlotLineSink> screenErr;
    if (m_screen) {
        screenOut.emplace(*m_screen, slot.name, prefix);
        screenErr.emplace(*m_screen, slot.name, prefix);
    }
    // On the screen the board's progress becomes its slot's, and its other lines are printed
    // above the block.
    std::ostream boardOut(m_screen ? static_cast<std::streambuf*>(&*screenOut) : &outSink);
    std::ostream boardErr(m_screen ? static_cast<std::streambuf*>(&*screenErr) : &errSink);
    Reporter boardReporter(boardOut, boardErr, json, m_screen != nullptr);
    boardReporter.SetSerial(slot.name);
    Say(slot, SlotState::Flashing);
    SilenceWatch watch(*slot.driver, m_run.settings.probeInterval);
    const BoardTarget target{
        watch, slot.target, slot.adapter, nullptr, nullptr, m_run.record, &m_run.settings.diagnose,
        &label};
    const int exitCode = RunBoard(options, m_run.image, target, boardReporter, m_run.interrupt);
    outcome = boardReporter.outcome();
    silent = watch.gone();
    return exitCode;
}

void Station::Finished(int exitCode, const std::string& outcome) {
    StationCounts counts;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        (exitCode == kExitDone ? m_done : m_failed) += 1;
        if (m_done + m_failed == 1 || Severity(exitCode) > Severity(m_worst)) {
            m_worst = exitCode;
            m_worstOutcome = outcome;
        }
        if (m_limit && m_done + m_failed >= *m_limit) {
            m_stopping = true;
        }
        counts = Counts();
    }
    m_wake.notify_all();
    if (m_screen) {
        m_screen->SetCounts(counts);
    }
}

std::optional<std::string> Station::LabelFor(const Slot& slot) {
    if (!m_run.options.labelPrompt || m_run.settings.labels == nullptr) {
        return m_run.options.label;
    }
    bool prompt = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (m_prompting && !Leaving(slot)) {
            m_wake.wait_for(lock, kLabelWake);
        }
        if (Leaving(slot)) {
            return std::nullopt;
        }
        m_prompting = !m_labelsEnded;
        prompt = m_prompting;
    }
    if (!prompt) {
        SayLine(FillIn(m_run.options.label.empty() ? kSlotWithoutLabel : kSlotWithRunsLabel,
                       {{"slot", slot.name}, {"label", m_run.options.label}}));
        return m_run.options.label;
    }
    bool ended = false;
    const std::optional<std::string> label = ReadLabel(slot, ended);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_prompting = false;
        m_labelsEnded = m_labelsEnded || ended;
    }
    m_wake.notify_all();
    if (ended) {
        SayLine(FillIn(m_run.options.label.empty() ? kLabelsEnded : kLabelsEndedRunsLabel,
                       {{"label", m_run.options.label}}));
    }
    return label;
}

std::optional<std::string> Station::ReadLabel(const Slot& slot, bool& ended) {
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_run.err << FillIn(kLabelPrompt, {{"slot", slot.name}});
        m_run.err.flush();
        m_promptOpen = true;
    }
    std::string label;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (Leaving(slot)) {
                break;
            }
        }
        switch (m_run.settings.labels->Take(label, kLabelWake)) {
            case LineReader::Next::Line: {
                // Its echo, if any, ended the prompt's line.
                std::lock_guard<std::mutex> lock(m_outputLock);
                m_promptOpen = false;
                return label;
            }
            case LineReader::Next::End:
                ended = true;
                break;
            case LineReader::Next::NotYet:
                continue;
        }
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        EndPrompt();
    }
    if (ended) {
        return m_run.options.label;
    }
    return std::nullopt;
}

void Station::Say(const Slot& slot, SlotState state, const std::string& outcome, int exitCode) {
    std::string line;
    switch (state) {
        case SlotState::Empty:
            line = FillIn(kSlotEmpty, {{"slot", slot.name}, {"port", slot.adapter.place}});
            break;
        case SlotState::Found:
            line = FillIn(kSlotFound, {{"slot", slot.name}});
            break;
        case SlotState::Flashing:
            line = FillIn(m_run.options.verifyOnly ? kSlotChecking : kSlotFlashing,
                          {{"slot", slot.name}});
            break;
        case SlotState::Done:
            line = FillIn(kSlotDone, {{"slot", slot.name}, {"outcome", outcome}});
            break;
        case SlotState::Failed:
            line = FillIn(exitCode == kExitBootBlockAtRisk ? kSlotFailedAtRisk : kSlotFailed,
                          {{"slot", slot.name}, {"outcome", outcome}});
            break;
        case SlotState::WaitingRemoval:
            line = FillIn(kSlotWaitingRemoval, {{"slot", slot.name}});
            break;
    }
    nlohmann::ordered_json event = {{"event", "slot"},
                                    {"slot", slot.name},
                                    {"serial", slot.adapter.serialNumber},
                                    {"port", slot.adapter.place},
                                    {"state", SlotStateWord(state)}};
    if (state == SlotState::Done || state == SlotState::Failed) {
        event["outcome"] = outcome;
        event["exit_code"] = exitCode;
    }
    if (m_screen) {
        // A slot whose adapter went away has no line: what it does now is said above the block.
        if (!ShowSlot(slot, state, outcome, exitCode)) {
            SayLine(line);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(m_outputLock);
    EndPrompt();
    m_run.reporter.Message(line);
    m_run.reporter.Event(event);
}

void Station::EndPrompt() {
    if (m_promptOpen) {
        m_run.err << '\n';
        m_run.err.flush();
        m_promptOpen = false;
    }
}

bool Station::ShowSlot(const Slot& slot, SlotState state, const std::string& outcome,
                       int exitCode) {
    SlotLine line = m_screen->Slot(slot.name);
    const bool wasAtRisk = line.mark == SlotLine::Mark::AtRisk;
    line.port = slot.adapter.placeAlias.empty() ? slot.adapter.place : slot.adapter.placeAlias;
    line.serial = slot.adapter.serialNumber;
    line.progress.clear();
    switch (state) {
        case SlotState::Empty:
            line.state = kSlotStateEmpty;
            line.mark = SlotLine::Mark::Idle;
            break;
        case SlotState::Found:
            line.state = kSlotStateFound;
            line.mark = SlotLine::Mark::Busy;
            break;
        case SlotState::Flashing:
            line.state = m_run.options.verifyOnly ? kSlotStateChecking : kSlotStateWriting;
            line.mark = SlotLine::Mark::Busy;
            break;
        case SlotState::Done:
            line.state = kSlotStateDone;
            line.last = outcome;
            line.mark = SlotLine::Mark::Done;
            break;
        case SlotState::Failed:
            line.last = outcome;
            line.mark =
                exitCode == kExitBootBlockAtRisk ? SlotLine::Mark::AtRisk : SlotLine::Mark::Failed;
            line.state = exitCode == kExitBootBlockAtRisk ? kSlotStateAtRisk : kSlotStateFailed;
            break;
        case SlotState::WaitingRemoval:
            // The board's own ending stays on its line until it is taken away; a board at risk
            // keeps saying so.
            if (wasAtRisk) {
                line.state = kSlotStateAtRisk;
            }
            break;
    }
    return m_screen->SetSlot(slot.name, std::move(line));
}

void Station::SayLine(const std::string& line) {
    if (m_screen) {
        m_screen->Print(FillIn(kMessageLine, {{"program", kProgramName}, {"message", line}}));
        return;
    }
    std::lock_guard<std::mutex> lock(m_outputLock);
    EndPrompt();
    m_run.reporter.Message(line);
}

StationCounts Station::Counts() const {
    const double hours = std::chrono::duration<double>(Clock::now() - m_start).count() / 3600.0;
    const int boards = m_done + m_failed;
    return {m_done, m_failed, hours > 0 ? boards / hours : 0};
}

int Station::Totals() {
    const StationCounts counts = Counts();
    if (m_screen) {
        m_screen->SetCounts(counts);
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", counts.perHour);
    return Result(m_run.reporter, m_run.options, m_worstOutcome, m_worst,
                  FillIn(kStationTotals, {{"done", std::to_string(m_done)},
                                          {"failed", std::to_string(m_failed)},
                                          {"per_hour", rate}}),
                  {{"done", m_done}, {"failed", m_failed}, {"boards_per_hour", counts.perHour}});
}

}  // namespace

std::string_view SlotStateWord(SlotState state) {
    switch (state) {
        case SlotState::Empty:
            return "empty";
        case SlotState::Found:
            return "found";
        case SlotState::Flashing:
            return "flashing";
        case SlotState::Done:
            return "done";
        case SlotState::Failed:
            return "failed";
        case SlotState::WaitingRemoval:
            return "waiting_removal";
    }
    return "empty";
}

std::optional<int> StationUsageError(Invocation& run) {
    const Options& options = run.options;
    if (!options.retries.empty() && !CountOf(options.retries)) {
        return Result(run.reporter, options, "usage_error", kExitUsage,
                      FillIn(kNotACount, {{"option", "--retries"}, {"value", options.retries}}));
    }
    if (!options.limit.empty() && CountOf(options.limit).value_or(0) == 0) {
        return Result(run.reporter, options, "usage_error", kExitUsage,
                      FillIn(kNotALimit, {{"value", options.limit}}));
    }
    return std::nullopt;
}

int RunStation(Invocation& run) {
    if (std::optional<int> exitCode = StationUsageError(run)) {
        return *exitCode;
    }
    {
        const std::shared_ptr<SerialDriver> lister = run.makeDriver();
        if (ListAdapters(*lister).status != kFtOk) {
            return Result(run.reporter, run.options, "listing_not_supported", kExitNoAdapter,
                          std::string(kListingNotSupported));
        }
    }
    const std::optional<int> limit =
        run.options.limit.empty() ? std::nullopt : CountOf(run.options.limit);
    Station station(run, CountOf(run.options.retries).value_or(0), limit);
    return station.Run();
}

}  // namespace korvo::cli
