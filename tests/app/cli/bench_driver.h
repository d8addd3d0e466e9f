// A bench of emulated boards behind one driver interface, as a USB hub full of adapters looks to
// korvo-flash: the listing reports every board still plugged in, and an open by serial number,
// location or description reaches the board it names. Each driver the factory makes opens one
// board at a time, and a thread's calls reach only the board that its driver opened.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/korvo_flash.h"
#include "board/emulated_board.h"

namespace korvo::testing {

class BenchDriver : public SerialDriver {
public:
    // `listing` false: a library without the listing calls. `aliases`: each board's other name
    // for its place, as a port's stable link (/dev/serial/by-path/...) is; empty for none.
    BenchDriver(const std::vector<EmulatedBoard*>& boards, bool listing,
                std::vector<std::string> aliases = {})
        : m_boards(boards), m_listing(listing), m_aliases(std::move(aliases)) {}

    FtStatus FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) override {
        for (EmulatedBoard* board : m_boards) {
            if (Answers(*board, arg, flags)) {
                const FtStatus status = board->FT_OpenEx(arg, flags, handle);
                if (status == kFtOk) {
                    m_open = board;
                }
                return status;
            }
        }
        return kFtDeviceNotFound;
    }
    FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override {
        if (!m_listing) {
            return kFtNotSupported;
        }
        m_listed.clear();
        for (EmulatedBoard* board : m_boards) {
            std::uint32_t one = 0;
            if (board->FT_CreateDeviceInfoList(&one) == kFtOk && one == 1) {
                m_listed.push_back(board);
            }
        }
        *count = static_cast<std::uint32_t>(m_listed.size());
        return kFtOk;
    }
    FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                    std::uint32_t* id, std::uint32_t* locationId,
                                    char* serialNumber, char* description,
                                    FtHandle* handle) override {
        if (!m_listing || index >= m_listed.size()) {
            return kFtDeviceNotFound;
        }
        return m_listed[index]->FT_GetDeviceInfoDetail(0, flags, type, id, locationId, serialNumber,
                                                       description, handle);
    }
    FtStatus GetDevicePlace(std::uint32_t index, std::string* place, std::string* alias) override {
        const FtStatus status = SerialDriver::GetDevicePlace(index, place, alias);
        if (status == kFtOk && alias != nullptr) {
            const auto board = std::find(m_boards.begin(), m_boards.end(), m_listed[index]);
            const auto at = static_cast<std::size_t>(board - m_boards.begin());
            *alias = at < m_aliases.size() ? m_aliases[at] : "";
        }
        return status;
    }
    FtStatus FT_SetBaudRate(FtHandle h, std::uint32_t bits) override {
        return m_open ? m_open->FT_SetBaudRate(h, bits) : kFtInvalidHandle;
    }
    FtStatus FT_SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                               std::uint8_t xoff) override {
        return m_open ? m_open->FT_SetFlowControl(h, flow, xon, xoff) : kFtInvalidHandle;
    }
    FtStatus FT_SetLatencyTimer(FtHandle h, std::uint8_t ms) override {
        return m_open ? m_open->FT_SetLatencyTimer(h, ms) : kFtInvalidHandle;
    }
    FtStatus FT_SetUSBParameters(FtHandle h, std::uint32_t in, std::uint32_t out) override {
        return m_open ? m_open->FT_SetUSBParameters(h, in, out) : kFtInvalidHandle;
    }
    FtStatus FT_SetDataCharacteristics(FtHandle h, std::uint8_t word, std::uint8_t stop,
                                       std::uint8_t parity) override {
        return m_open ? m_open->FT_SetDataCharacteristics(h, word, stop, parity) : kFtInvalidHandle;
    }
    FtStatus FT_SetChars(FtHandle h, std::uint8_t event, std::uint8_t eventOn, std::uint8_t error,
                         std::uint8_t errorOn) override {
        return m_open ? m_open->FT_SetChars(h, event, eventOn, error, errorOn) : kFtInvalidHandle;
    }
    FtStatus FT_SetTimeouts(FtHandle h, std::uint32_t read, std::uint32_t write) override {
        return m_open ? m_open->FT_SetTimeouts(h, read, write) : kFtInvalidHandle;
    }
    FtStatus FT_Purge(FtHandle h, std::uint32_t mask) override {
        return m_open ? m_open->FT_Purge(h, mask) : kFtInvalidHandle;
    }
    FtStatus FT_Write(FtHandle h, const std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t* written) override {
        return m_open ? m_open->FT_Write(h, buffer, count, written) : kFtInvalidHandle;
    }
    FtStatus FT_Read(FtHandle h, std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t* received) override {
        return m_open ? m_open->FT_Read(h, buffer, count, received) : kFtInvalidHandle;
    }
    FtStatus FT_Close(FtHandle h) override {
        if (m_open == nullptr) {
            return kFtInvalidHandle;
        }
        const FtStatus status = m_open->FT_Close(h);
        m_open = nullptr;
        return status;
    }

private:
    // Reads only what the test set before the run: no board's state is touched from the thread
    // of another board.
    static bool Answers(const EmulatedBoard& board, const char* arg, std::uint32_t flags) {
        if (arg == nullptr) {
            return false;
        }
        if (flags == kFtOpenBySerialNumber) {
            return board.serialNumber == arg;
        }
        if (std::uint32_t location = 0; flags == kFtOpenByLocation) {
            return ParseLocationId(arg, location) && location == board.locationId;
        }
        return std::find(board.descriptions.begin(), board.descriptions.end(), arg) !=
               board.descriptions.end();
    }

    std::vector<EmulatedBoard*> m_boards;
    bool m_listing;
    std::vector<std::string> m_aliases;
    std::vector<EmulatedBoard*> m_listed;
    EmulatedBoard* m_open = nullptr;
};

// Boards named by serial number, at locations 0x1011, 0x1012, ..., and a factory that makes a
// BenchDriver over them for each use.
struct Bench {
    std::vector<std::unique_ptr<EmulatedBoard>> boards;
    bool listing = true;
    std::vector<std::string> aliases;  // each board's stable port name, as BenchDriver takes them

    explicit Bench(const std::vector<std::string>& serials) {
        std::uint32_t location = 0x1011;
        for (const std::string& serial : serials) {
            boards.push_back(std::make_unique<EmulatedBoard>());
            boards.back()->serialNumber = serial;
            boards.back()->locationId = location++;
        }
    }

    EmulatedBoard& operator[](std::size_t i) { return *boards[i]; }

    cli::DriverFactory Factory() {
        std::vector<EmulatedBoard*> pointers;
        for (auto& board : boards) {
            pointers.push_back(board.get());
        }
        return
            [pointers, this] { return std::make_shared<BenchDriver>(pointers, listing, aliases); };
    }
};

}  // namespace korvo::testing
