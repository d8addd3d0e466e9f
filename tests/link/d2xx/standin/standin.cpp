// A stand-in for FTDI's D2XX library, for tests only: exports the twelve calls, the two listing
// calls and the three that korvo-flash doctor reads by their names, and plays emulated Korvo
// boards, one behind each adapter (one adapter unless a test asks for more), with faults that a
// test chooses.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/emulated_board.h"
#include "link/d2xx/d2xx_api.h"
#include "standin_control.h"

#if defined(_WIN32)
// extern "C" keeps the names unmangled, as a lookup by name needs them. The attribute in the other
// branch keeps them exported even when the build hides symbols by default.
#define KORVO_STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVO_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using korvo::DriverCall;
using korvo::EmulatedBoard;
using korvo::FtHandle;
using korvo::d2xx::Dword;
using korvo::d2xx::Handle;
using korvo::d2xx::Status;
using korvo::d2xx::Uchar;
using korvo::d2xx::Ulong;
using korvo::d2xx::Ushort;

// Where handed-out pointers start when they are to lie above 4 GiB.
constexpr std::uintptr_t kHighHandleBase = sizeof(void*) >= 8 ? (std::uintptr_t{0x5} << 32) : 0;
// D2XX's own numbers for a handle that is not open and, below, for bad arguments.
constexpr Status kInvalidHandle = 1;
constexpr Status kInvalidArgs = 16;

// One status that a test asked for. `occurrence` counts from 1 within the calls of one name.
struct ChosenStatus {
    int occurrence = 0;  // 0 = every call of the name
    Status status = 0;
};

// Bounds the `devices` option. Eight adapters run from KORVO001 at 0x1011 to KORVO008 at 0x1081.
constexpr std::size_t kMaxDevices = 8;
// What the stand-in says of itself and its adapters' ports: version "1.04.26", adapter n (from
// 0) on COM(3 + n), the latency timer at FTDI's default until set.
constexpr Dword kLibraryVersion = 0x00010426;
constexpr long kFirstComPort = 3;
constexpr Uchar kDefaultLatency = 16;

// The serial number and location id of device `index` (from 0).
std::string DeviceSerialNumber(std::size_t index) {
    return "KORVO00" + std::to_string(index + 1);
}
std::uint32_t DeviceLocationId(std::size_t index) {
    // Steps of 0x10 keep the ids distinct: index 1 gives 0x1011 + 0x10 = 0x1021.
    return 0x1011 + static_cast<std::uint32_t>(index) * 0x10;
}

std::unique_ptr<EmulatedBoard> NewBoard(std::size_t index) {
    auto board = std::make_unique<EmulatedBoard>();
    board->serialNumber = DeviceSerialNumber(index);
    board->locationId = DeviceLocationId(index);
    // korvo_standin_call_args reads call names and numeric arguments, so the bytes themselves need
    // not be kept.
    board->RecordBytes(false);
    return board;
}

// When an adapter is plugged in: from `from` after the library's first call, until `until`
// (zero: for good).
struct PluggedTime {
    // Counted from StandIn::start, which Configure renews. With `from` 200 and `until` 500 the
    // adapter is there from 200 ms up to, but not including, 500 ms.
    std::chrono::milliseconds from{0};
    std::chrono::milliseconds until{0};
};

// Everything the exported calls share. Configure replaces it as a whole, so a new member needs
// only a good default here to be reset between tests.
struct StandIn {
    std::vector<std::unique_ptr<EmulatedBoard>> boards;  // one per adapter, never empty
    std::map<std::size_t, PluggedTime> plugged;          // by board; absent: always plugged in
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool highHandles = false;
    // A multimap, because one call may have several statuses, each for a different occurrence.
    // std::less<> allows lookup by string_view without building a string.
    std::multimap<std::string, ChosenStatus, std::less<>> statuses;
    std::map<std::string, int, std::less<>> callsOfName;
    // Byte counts that FT_Read is to claim, by the number of the call, from 1.
    std::map<int, Dword> readClaims;
    std::map<Handle, std::size_t> open;  // the open adapters' handles and their boards
    Handle lastHandle = nullptr;
    // Only grows until the next Configure, so high handles do not repeat after a close.
    std::uintptr_t handlesHandedOut = 0;
    int foreignHandleCalls = 0;
    // Kept after a close too. Freeing one would let the next handle get the same address, and a
    // stale handle would then pass for an open one.
    std::vector<std::unique_ptr<char>> realHandles;  // the objects that real pointers point to
    Uchar latency = kDefaultLatency;                 // every adapter's latency timer, in ms
};

// Base 0 accepts decimal, hex with 0x and octal with a leading 0: "0x10" gives 16, "010" gives 8.
// The whole text must be a number, so "12x" fails; `value` may have been written even then.
bool ParseNumber(std::string_view text, unsigned long long& value) {
    if (text.empty()) {
        return false;
    }
    // strtoull needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtoull(copy.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

// The parts are views into `text`, which must outlive them. "a,,b" gives three parts with an empty
// one in the middle, "a," gives just one, and an empty text gives none.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return parts;
}

// Returns false for an unknown key and equally for a known key whose value is malformed or out of
// range; such a value falls through the conditions to the end.
bool ApplyFault(StandIn& s, std::string_view fault) {
    const auto eq = fault.find('=');
    const std::string_view key = fault.substr(0, eq);
    // An option without '=' is all key, because substr up to npos takes the whole text; its value
    // is then empty.
    const std::string_view value = eq == std::string_view::npos ? "" : fault.substr(eq + 1);
    if (key == "high-handles") {
        // Where pointers have 32 bits the base is 0, and the option is refused because it cannot
        // be honoured.
        s.highHandles = kHighHandleBase != 0;
        return s.highHandles;
    }
    if (key == "descriptions") {
        // Replaces the list on the boards that exist at this point. A board added by a later
        // `devices` keeps its default descriptions.
        for (auto& board : s.boards) {
            board->descriptions.clear();
            for (const auto d : Split(value, '|')) {
                board->descriptions.emplace_back(d);
            }
        }
        return true;
    }
    const auto parts = Split(value, ':');
    unsigned long long number = 0;
    unsigned long long occurrence = 0;
    // The limit is what fits in the Uchar that the latency calls use.
    if (key == "latency" && ParseNumber(value, number) && number <= 255) {
        s.latency = static_cast<Uchar>(number);
        return true;
    }
    if (key == "devices" && ParseNumber(value, number) && number >= 1 && number <= kMaxDevices) {
        // Comes first in the list, so that the options after it reach every board.
        while (s.boards.size() < number) {
            s.boards.push_back(NewBoard(s.boards.size()));
        }
        return true;
    }
    // "FT_Read:2:4" makes the second FT_Read return 4. With "*" `occurrence` stays 0, which stands
    // for each call. The name is not checked, so a misspelt one is accepted and has no effect.
    if (key == "status" && parts.size() == 3 && ParseNumber(parts[2], number)) {
        if (parts[1] != "*" && !ParseNumber(parts[1], occurrence)) {
            return false;
        }
        s.statuses.emplace(std::string(parts[0]),
                           ChosenStatus{static_cast<int>(occurrence), static_cast<Status>(number)});
        return true;
    }
    // Adapters count from 1 in the text and from 0 in the map: "2:0:500" unplugs board 1 after 500
    // ms. The board must exist already, so `devices` has to come earlier in the list.
    if (key == "plugged" && parts.size() == 3 && ParseNumber(parts[0], number) && number >= 1 &&
        number <= s.boards.size()) {
        unsigned long long from = 0;
        unsigned long long until = 0;
        if (!ParseNumber(parts[1], from) || !ParseNumber(parts[2], until)) {
            return false;
        }
        s.plugged[number - 1] = {std::chrono::milliseconds(from), std::chrono::milliseconds(until)};
        return true;
    }
    // "1:5000" makes the first read claim 5000 bytes.
    if (key == "read-claims" && parts.size() == 2 && ParseNumber(parts[0], occurrence) &&
        ParseNumber(parts[1], number)) {
        s.readClaims[static_cast<int>(occurrence)] = static_cast<Dword>(number);
        return true;
    }
    return false;
}

// Runs with the lock held. The result is false if even one option was refused, but the others are
// still in force.
bool Configure(StandIn& s, const char* faults) {
    // Drops the boards, counters and open handles together. A handle from before this point is no
    // longer in `open` and counts as foreign if it is used again.
    s = StandIn{};
    // The first board has to exist before the options, which change the boards they find.
    s.boards.push_back(NewBoard(0));
    bool ok = true;
    for (const auto fault : Split(faults != nullptr ? faults : "", ',')) {
        if (!fault.empty()) {
            // ApplyFault stands on the left of && so that it still runs after an earlier option
            // has failed.
            ok = ApplyFault(s, fault) && ok;
        }
    }
    return ok;
}

// One lock for the whole library: every exported call holds it from start to end, so that a
// program calling from several threads (korvo-flash --all, a thread an adapter) finds the call
// counters, the open handles and the boards as one call left them. A board's call never waits in
// real time here (the boards run on virtual time), so the lock is held briefly.
std::mutex& Lock() {
    // Not recursive: the helpers below run with the lock already held and must not take it, and an
    // exported call must not call another one.
    static std::mutex lock;
    return lock;
}

StandIn& State() {
    // Lives until the library is unloaded; the faults come from the environment at first use.
    static StandIn state;
    // A static's initialiser runs once, so the environment is read a single time. Options refused
    // here are not reported; the cast only marks the result as unused on purpose.
    static const bool configured = Configure(state, std::getenv(kStandInFaultsVariable));
    static_cast<void>(configured);
    return state;
}

// Whether adapter `index` is plugged in now.
bool PluggedIn(const StandIn& s, std::size_t index) {
    // No entry means plugged in throughout, so tests without the option do not depend on the
    // clock.
    const auto found = s.plugged.find(index);
    if (found == s.plugged.end()) {
        return true;
    }
    const auto since = std::chrono::steady_clock::now() - s.start;
    // An `until` of zero means no end; otherwise the end itself is already outside.
    return since >= found->second.from &&
           (found->second.until.count() == 0 || since < found->second.until);
}

// The adapters plugged in now, in their order.
std::vector<std::size_t> PluggedAdapters(const StandIn& s) {
    // A position in this result is the index that a listing call uses. It differs from the board's
    // number as soon as an earlier adapter is unplugged.
    std::vector<std::size_t> indexes;
    for (std::size_t index = 0; index < s.boards.size(); ++index) {
        if (PluggedIn(s, index)) {
            indexes.push_back(index);
        }
    }
    return indexes;
}

// Counts the call and returns the status a test chose for it, if any.
std::optional<Status> Chosen(const char* name) {
    StandIn& s = State();
    // Counted before the lookup, so the first call is number 1, and counted whether or not a
    // status was chosen for it.
    const int occurrence = ++s.callsOfName[name];
    const auto [first, last] = s.statuses.equal_range(std::string_view(name));
    // Equal keys keep the order in which they were added, and the first match wins.
    // "status=FT_Read:2:4,status=FT_Read:*:1" gives 4 on the second read and 1 on the rest; in the
    // opposite order each read gives 1.
    for (auto it = first; it != last; ++it) {
        if (it->second.occurrence == 0 || it->second.occurrence == occurrence) {
            return it->second.status;
        }
    }
    // No value lets the call go on. A chosen status of 0 is still a value: the call reports
    // success without touching a board.
    return std::nullopt;
}

// The board behind the library's handle `h` and the board's own handle for it; the first board
// and handle 0 when `h` is not open.
std::pair<EmulatedBoard*, FtHandle> BoardOf(Handle h) {
    StandIn& s = State();
    if (const auto found = s.open.find(h); found != s.open.end()) {
        // Each board knows its single adapter by the same kHandle, so the library's pointer is
        // what tells the adapters apart.
        return {s.boards[found->second].get(), EmulatedBoard::kHandle};
    }
    // Null is not counted. Only a pointer that this library does not have open counts as foreign.
    if (h != nullptr) {
        ++s.foreignHandleCalls;
    }
    return {s.boards.front().get(), 0};
}

Handle NewHandle() {
    StandIn& s = State();
    // Raised before use, so the first high handle is 0x500000000 + 0x10.
    ++s.handlesHandedOut;
    if (s.highHandles) {
        // A tagged value in address space this library never touches.
        return reinterpret_cast<Handle>(kHighHandleBase + s.handlesHandedOut * 0x10);
    }
    // The character has no meaning; the object exists to give the handle a real address of its
    // own.
    s.realHandles.push_back(std::make_unique<char>('h'));
    return s.realHandles.back().get();
}

// With one adapter the flash goes to the file named; with several, each board's to that name
// followed by "." and its serial number.
void WriteFlashFile(const EmulatedBoard& board) {
    const char* path = std::getenv(kStandInFlashOutVariable);
    // Unset or empty means that no file is wanted.
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::string name(path);
    if (State().boards.size() > 1) {
        name += "." + board.serialNumber;
    }
    const auto& flash = board.loader().flash();
    // Truncates, so after several closes the file holds the flash as it was at the last one.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()),
              static_cast<std::streamsize>(flash.size()));
}

}  // namespace

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_OpenEx(void* arg, Dword flags, Handle* handle) {
    const std::lock_guard<std::mutex> guard(Lock());
    // A chosen status comes before the argument checks and leaves `*handle` unwritten, as a failed
    // open does.
    if (const auto chosen = Chosen(korvo::d2xx::kOpenExName)) {
        return *chosen;
    }
    StandIn& s = State();
    if (handle == nullptr) {
        return kInvalidArgs;
    }
    // A location arrives as the number itself in the pointer's place; the boards take it as text.
    std::string text;
    if (flags == korvo::kFtOpenByLocation) {
        text = korvo::FormatLocationId(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg)));
    } else if (arg != nullptr) {
        text = static_cast<const char*>(arg);
    }
    // The first board that the argument names and that is not open yet.
    Status status = korvo::kFtDeviceNotFound;
    // Asks the plugged boards in turn and stops at the first that accepts. If none does, the last
    // board's refusal is the result; with nothing plugged in it stays kFtDeviceNotFound.
    for (const std::size_t index : PluggedAdapters(s)) {
        FtHandle boardHandle = 0;
        status = s.boards[index]->FT_OpenEx(text.c_str(), flags, &boardHandle);
        if (status == 0) {
            const Handle opened = NewHandle();
            // The caller gets the library's handle, not the board's; this entry is what BoardOf
            // later uses to find the board again.
            s.open[opened] = index;
            s.lastHandle = opened;
            *handle = opened;
            break;
        }
    }
    return status;
}

#if !defined(KORVO_STANDIN_WITHOUT_LISTING)
// Counts anew on each call and keeps no list. A build with KORVO_STANDIN_WITHOUT_LISTING leaves
// out this call and the next, so a lookup of either name fails.
KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_CreateDeviceInfoList(Dword* numDevices) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kCreateDeviceInfoListName)) {
        return *chosen;
    }
    if (numDevices == nullptr) {
        return kInvalidArgs;
    }
    *numDevices = static_cast<Dword>(PluggedAdapters(State()).size());
    return 0;
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL
FT_GetDeviceInfoDetail(Dword index, Dword* flags, Dword* type, Dword* id, Dword* locationId,
                       char* serialNumber, char* description, Handle* handle) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kGetDeviceInfoDetailName)) {
        return *chosen;
    }
    StandIn& s = State();
    // Worked out again here, so an adapter that comes or goes after the count shifts the
    // positions.
    const std::vector<std::size_t> plugged = PluggedAdapters(s);
    if (index >= plugged.size()) {
        return korvo::kFtDeviceNotFound;
    }
    // From here on `index` is the board's number. With board 0 unplugged, listing position 0
    // becomes board 1.
    index = static_cast<Dword>(plugged[index]);
    FtHandle boardHandle = 0;
    // Each board lists just itself, hence entry 0. Its own handle is the same on all boards and is
    // dropped in favour of the library's.
    const Status status = s.boards[index]->FT_GetDeviceInfoDetail(
        0, flags, type, id, locationId, serialNumber, description, &boardHandle);
    if (handle != nullptr) {
        *handle = nullptr;
        // Looks up the handle by board, the reverse of BoardOf; null remains when the adapter is
        // closed.
        for (const auto& [opened, board] : s.open) {
            if (board == index) {
                *handle = opened;
            }
        }
    }
    return status;
}
#endif

// The pattern of the calls that act on a handle: take the lock, let a chosen status answer, find
// the board, pass the call on with the board's own handle. Ulong may have 64 bits, so it is
// narrowed to the 32 that the board takes.
KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetBaudRate(Handle h, Ulong baudRate) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetBaudRateName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_SetBaudRate(boardHandle, static_cast<std::uint32_t>(baudRate));
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetFlowControl(Handle h, Ushort flow, Uchar xon,
                                                              Uchar xoff) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetFlowControlName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_SetFlowControl(boardHandle, flow, xon, xoff);
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetLatencyTimer(Handle h, Uchar milliseconds) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetLatencyTimerName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    const Status status = board->FT_SetLatencyTimer(boardHandle, milliseconds);
    // Remembered only when the board accepted it, for FT_GetLatencyTimer to return. There is one
    // value for all adapters, so setting it on one changes what the others report.
    if (status == 0) {
        State().latency = milliseconds;
    }
    return status;
}

// Takes no handle, so it can be asked before an adapter is open.
KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_GetLibraryVersion(Dword* version) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kGetLibraryVersionName)) {
        return *chosen;
    }
    if (version == nullptr) {
        return kInvalidArgs;
    }
    *version = kLibraryVersion;
    return 0;
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_GetComPortNumber(Handle h, std::int32_t* number) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kGetComPortNumberName)) {
        return *chosen;
    }
    const StandIn& s = State();
    // Searches `open` itself, not through BoardOf, so an unknown handle is refused here without
    // raising the foreign-handle count.
    const auto found = s.open.find(h);
    if (found == s.open.end()) {
        return kInvalidHandle;
    }
    if (number == nullptr) {
        return kInvalidArgs;
    }
    *number = static_cast<std::int32_t>(kFirstComPort + static_cast<long>(found->second));
    return 0;
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_GetLatencyTimer(Handle h, Uchar* milliseconds) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kGetLatencyTimerName)) {
        return *chosen;
    }
    const StandIn& s = State();
    // The timer is shared, but the handle must still be an open one. It is checked before the
    // output pointer, so a bad handle with a null pointer gives kInvalidHandle.
    if (s.open.find(h) == s.open.end()) {
        return kInvalidHandle;
    }
    if (milliseconds == nullptr) {
        return kInvalidArgs;
    }
    *milliseconds = s.latency;
    return 0;
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetUSBParameters(Handle h, Ulong inSize,
                                                                Ulong outSize) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetUsbParametersName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_SetUSBParameters(boardHandle, static_cast<std::uint32_t>(inSize),
                                      static_cast<std::uint32_t>(outSize));
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetDataCharacteristics(Handle h, Uchar wordLength,
                                                                      Uchar stopBits,
                                                                      Uchar parity) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetDataCharacteristicsName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_SetDataCharacteristics(boardHandle, wordLength, stopBits, parity);
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetChars(Handle h, Uchar eventChar,
                                                        Uchar eventEnabled, Uchar errorChar,
                                                        Uchar errorEnabled) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetCharsName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_SetChars(boardHandle, eventChar, eventEnabled, errorChar, errorEnabled);
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_SetTimeouts(Handle h, Ulong readTimeout,
                                                           Ulong writeTimeout) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kSetTimeoutsName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_SetTimeouts(boardHandle, static_cast<std::uint32_t>(readTimeout),
                                 static_cast<std::uint32_t>(writeTimeout));
}

#if !defined(KORVO_STANDIN_WITHOUT_PURGE)
// Left out of a build with KORVO_STANDIN_WITHOUT_PURGE, which gives a library that loads but lacks
// one of the update's calls.
KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_Purge(Handle h, Ulong mask) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kPurgeName)) {
        return *chosen;
    }
    const auto [board, boardHandle] = BoardOf(h);
    return board->FT_Purge(boardHandle, static_cast<std::uint32_t>(mask));
}
#endif

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_Write(Handle h, void* buffer, Dword count,
                                                     Dword* written) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kWriteName)) {
        return *chosen;
    }
    // Starts at 0, so a call that fails before sending anything reports no bytes. The board writes
    // to this local, which lets the caller's pointer be null.
    std::uint32_t sent = 0;
    const auto [board, boardHandle] = BoardOf(h);
    const Status status =
        board->FT_Write(boardHandle, static_cast<const std::uint8_t*>(buffer), count, &sent);
    if (written != nullptr) {
        *written = sent;
    }
    return status;
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_Read(Handle h, void* buffer, Dword count,
                                                    Dword* received) {
    const std::lock_guard<std::mutex> guard(Lock());
    if (const auto chosen = Chosen(korvo::d2xx::kReadName)) {
        return *chosen;
    }
    StandIn& s = State();
    std::uint32_t got = 0;
    const auto [board, boardHandle] = BoardOf(h);
    const Status status =
        board->FT_Read(boardHandle, static_cast<std::uint8_t*>(buffer), count, &got);
    // Chosen has just counted this call, so the counter holds its number; reads that ended with a
    // chosen status were counted too. "2:3" applies to the second read.
    if (const auto claim = s.readClaims.find(s.callsOfName[korvo::d2xx::kReadName]);
        claim != s.readClaims.end()) {
        // Only the reported count changes. The buffer holds what the board put there, and the
        // board was asked for no more than `count` bytes.
        got = claim->second;
    }
    if (received != nullptr) {
        *received = got;
    }
    return status;
}

KORVO_STANDIN_EXPORT Status KORVO_D2XX_CALL FT_Close(Handle h) {
    const std::lock_guard<std::mutex> guard(Lock());
    // A chosen status leaves the adapter open in this library and writes no flash file.
    if (const auto chosen = Chosen(korvo::d2xx::kCloseName)) {
        return *chosen;
    }
    StandIn& s = State();
    const auto [board, boardHandle] = BoardOf(h);
    const Status status = board->FT_Close(boardHandle);
    // Only a handle that was open is forgotten and has its flash written. `board` stays valid
    // after the erase, because `boards` owns it and `open` holds just its number.
    if (boardHandle != 0) {
        s.open.erase(h);
        WriteFlashFile(*board);
    }
    // For a handle that is not open, the board's own answer is replaced by the library's status.
    return boardHandle != 0 ? status : kInvalidHandle;
}

// Gives 0 when all options were accepted and 1 when at least one was refused. The state is reset
// in both cases.
KORVO_STANDIN_EXPORT int korvo_standin_configure(const char* faults) {
    const std::lock_guard<std::mutex> guard(Lock());
    return Configure(State(), faults) ? 0 : 1;
}

KORVO_STANDIN_EXPORT unsigned long korvo_standin_copy_flash(unsigned char* out,
                                                            unsigned long size) {
    const std::lock_guard<std::mutex> guard(Lock());
    const auto& flash = State().boards.front()->loader().flash();
    // Copies no more than the smaller of the two sizes and returns that number, so the caller can
    // tell a short copy.
    const unsigned long n = std::min<unsigned long>(size, flash.size());
    std::memcpy(out, flash.data(), n);
    return n;
}

KORVO_STANDIN_EXPORT unsigned long korvo_standin_copy_device_flash(int device, unsigned char* out,
                                                                   unsigned long size) {
    const std::lock_guard<std::mutex> guard(Lock());
    const StandIn& s = State();
    // An adapter that does not exist gives 0 bytes and leaves `out` untouched.
    if (device < 0 || static_cast<std::size_t>(device) >= s.boards.size()) {
        return 0;
    }
    const auto& flash = s.boards[static_cast<std::size_t>(device)]->loader().flash();
    const unsigned long n = std::min<unsigned long>(size, flash.size());
    std::memcpy(out, flash.data(), n);
    return n;
}

KORVO_STANDIN_EXPORT void* korvo_standin_last_handle() {
    const std::lock_guard<std::mutex> guard(Lock());
    // Stays set after the close, until the next open or Configure; null when nothing has been
    // opened yet.
    return State().lastHandle;
}

KORVO_STANDIN_EXPORT int korvo_standin_call_args(const char* call, int occurrence,
                                                 unsigned long* args, int maxArgs) {
    const std::lock_guard<std::mutex> guard(Lock());
    int seen = 0;
    for (const auto& record : State().boards.front()->transcript()) {
        // `seen` goes up only when the name matches, because || stops at the first true side. It
        // counts calls in the first board's transcript, so a call answered by a chosen status is
        // not among them, though callsOfName counts it.
        if (std::strcmp(korvo::DriverCallName(record.call), call) != 0 || ++seen != occurrence) {
            continue;
        }
        const int n = static_cast<int>(record.args.size());
        // Writes at most `maxArgs` values but returns the full number, which may be larger than
        // what was copied.
        for (int i = 0; i < n && i < maxArgs; ++i) {
            args[i] = record.args[static_cast<std::size_t>(i)];
        }
        return n;
    }
    // Tells a call that was not found from one without arguments, which gives 0.
    return -1;
}

KORVO_STANDIN_EXPORT int korvo_standin_foreign_handle_calls() {
    const std::lock_guard<std::mutex> guard(Lock());
    // Reading does not clear the count; Configure does.
    return State().foreignHandleCalls;
}
