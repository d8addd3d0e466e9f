// korvo-flash-demo: korvo-flash over an emulated Korvo board at the wire's real speed, as
// korvo-updater-demo is the window over one. The board starts with firmware 1.7 in its loader's
// answer and an erased flash.
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/carried_image.h"
#include "app/cli/interrupt.h"
#include "app/cli/korvo_flash.h"
#include "app/cli/terminal.h"
#include "board/emulated_board.h"

namespace {

// The one board for every thread a command has (the station lists adapters on one thread while
// a slot's thread drives the board): one call at a time.
class OneCallAtATime : public korvo::SerialDriver {
public:
    // Only a reference is kept, so the board has to outlive this object. main declares the board
    // first, and locals go in reverse order, so this wrapper is gone before the board is.
    explicit OneCallAtATime(korvo::SerialDriver& board) : m_board(board) {}

    // The pattern of the overrides here: take the lock, pass the arguments on unchanged and return
    // the board's own status. The guard lives until the function returns, so the board has
    // finished one call before it sees the next.
    korvo::FtStatus FT_OpenEx(const char* arg, std::uint32_t flags,
                              korvo::FtHandle* handle) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_OpenEx(arg, flags, handle);
    }
    // The lock covers this call alone. Between the count and the details of one index another
    // thread's call can run, so a caller can't take the two as one step.
    korvo::FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_CreateDeviceInfoList(count);
    }
    korvo::FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                           std::uint32_t* type, std::uint32_t* id,
                                           std::uint32_t* locationId, char* serialNumber,
                                           char* description, korvo::FtHandle* handle) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_GetDeviceInfoDetail(index, flags, type, id, locationId, serialNumber,
                                              description, handle);
    }
    // It lacks the FT_ prefix of the others but reaches the same board, so it needs the same lock.
    korvo::FtStatus GetDevicePlace(std::uint32_t index, std::string* place,
                                   std::string* alias) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.GetDevicePlace(index, place, alias);
    }
    korvo::FtStatus FT_SetBaudRate(korvo::FtHandle handle, std::uint32_t bits) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetBaudRate(handle, bits);
    }
    korvo::FtStatus FT_SetFlowControl(korvo::FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                      std::uint8_t xoff) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetFlowControl(handle, flow, xon, xoff);
    }
    korvo::FtStatus FT_SetLatencyTimer(korvo::FtHandle handle, std::uint8_t ms) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetLatencyTimer(handle, ms);
    }
    korvo::FtStatus FT_SetUSBParameters(korvo::FtHandle handle, std::uint32_t in,
                                        std::uint32_t out) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetUSBParameters(handle, in, out);
    }
    korvo::FtStatus FT_SetDataCharacteristics(korvo::FtHandle handle, std::uint8_t word,
                                              std::uint8_t stop, std::uint8_t parity) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetDataCharacteristics(handle, word, stop, parity);
    }
    korvo::FtStatus FT_SetChars(korvo::FtHandle handle, std::uint8_t event, std::uint8_t eventOn,
                                std::uint8_t error, std::uint8_t errorOn) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetChars(handle, event, eventOn, error, errorOn);
    }
    korvo::FtStatus FT_SetTimeouts(korvo::FtHandle handle, std::uint32_t read,
                                   std::uint32_t write) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_SetTimeouts(handle, read, write);
    }
    korvo::FtStatus FT_Purge(korvo::FtHandle handle, std::uint32_t mask) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_Purge(handle, mask);
    }
    // A write and the read of its answer are two locked calls, and the lock doesn't keep other
    // threads out between them. Their order on one handle is up to the thread that makes them.
    korvo::FtStatus FT_Write(korvo::FtHandle handle, const std::uint8_t* buffer,
                             std::uint32_t count, std::uint32_t* written) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_Write(handle, buffer, count, written);
    }
    // The lock is held for as long as the board takes to answer, so a listing asked for on another
    // thread waits until this read returns.
    korvo::FtStatus FT_Read(korvo::FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* received) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_Read(handle, buffer, count, received);
    }
    korvo::FtStatus FT_Close(korvo::FtHandle handle) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_board.FT_Close(handle);
    }

private:
    // Not owned: closing a handle or destroying the wrapper leaves the board itself in place.
    korvo::SerialDriver& m_board;
    // One mutex for all handles, and not a recursive one. An override must call m_board, not
    // another override of this class, because locking again on the same thread would be undefined
    // behaviour, typically a hang.
    std::mutex m_lock;
};

}  // namespace

// Builds the board and the settings, then leaves the whole run to RunKorvoFlash, whose result
// becomes the process's exit code. The declaration order matters: board, settings and driver all
// have to live until that call returns.
int main(int argc, char* argv[]) {
    // Done before the board and the settings exist, so the handler is already in place for the
    // rest of main.
    korvo::cli::InstallInterruptHandler();
    // The program's own name is left out: with argc 2 and "info" as the one argument, args is
    // {"info"}; with argc 1 it is empty.
    const std::vector<std::string> args(argv + 1, argv + argc);
    korvo::EmulatedBoard board(korvo::Pacing::RealTime);
    board.RecordBytes(false);
    // Fields not set below keep the defaults of RunSettings. checkMachine is one of them, and
    // Doctor tests it before calling it.
    korvo::cli::RunSettings settings;
    settings.carriedImage = korvo::cli::CarriedImage();
    const korvo::cli::TerminalFacts terminal = korvo::cli::DescribeTerminal();
    settings.terminal = terminal.terminal;
    settings.redrawLines = terminal.redrawLines;
    settings.colour = terminal.colour;
    settings.columns = terminal.columns;
    // These three are addresses, not copies: the run reads the very objects the interrupt
    // functions hand out, so a change made while a command is running is seen there.
    settings.interrupt = &korvo::cli::InterruptFlag();
    settings.interruptCount = &korvo::cli::InterruptCount();
    settings.interruptExitCode = &korvo::cli::InterruptExitCode();
    // The run is given this wrapper and not the board, so every call it makes through the driver
    // passes the lock.
    OneCallAtATime driver(board);
    return korvo::cli::RunKorvoFlash(args, driver, std::cout, std::cerr, settings);
}
