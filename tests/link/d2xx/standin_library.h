// The stand-in D2XX library held loaded by a test, with its test controls found by name; the
// driver under test loads the same file and so shares its one board.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/d2xx/shared_library.h"
#include "standin_control.h"

namespace korvo::testing {

class StandInLibrary {
public:
    explicit StandInLibrary(const char* path = KORVO_D2XX_STANDIN) : m_library(path) {}

    bool loaded() const { return m_library.loaded(); }

    // A fresh board with `faults` (the syntax of KORVO_STANDIN_FAULTS).
    bool Configure(const char* faults) {
        return Fn<KorvoStandInConfigureFn>(kStandInConfigureName)(faults) == 0;
    }

    std::vector<std::uint8_t> Flash() {
        std::vector<std::uint8_t> flash(kFlashBytes);
        flash.resize(
            Fn<KorvoStandInCopyFlashFn>(kStandInCopyFlashName)(flash.data(), flash.size()));
        return flash;
    }

    // The flash of adapter `device`'s board (from 0); empty when there is no such adapter.
    std::vector<std::uint8_t> DeviceFlash(int device) {
        std::vector<std::uint8_t> flash(kFlashBytes);
        flash.resize(Fn<KorvoStandInCopyDeviceFlashFn>(kStandInCopyDeviceFlashName)(
            device, flash.data(), flash.size()));
        return flash;
    }

    void* LastHandle() { return Fn<KorvoStandInLastHandleFn>(kStandInLastHandleName)(); }

    // The numeric arguments of the n-th call named `call`, as the library received them; empty
    // with `found` false when there was no such call.
    std::vector<unsigned long> CallArgs(const char* call, int occurrence, bool* found = nullptr) {
        std::vector<unsigned long> args(kMaxArgs);
        const int n = Fn<KorvoStandInCallArgsFn>(kStandInCallArgsName)(call, occurrence,
                                                                       args.data(), kMaxArgs);
        if (found != nullptr) {
            *found = n >= 0;
        }
        args.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return args;
    }

    int ForeignHandleCalls() {
        return Fn<KorvoStandInForeignHandleCallsFn>(kStandInForeignHandleCallsName)();
    }

private:
    static constexpr std::size_t kFlashBytes = 128 * 1024;
    static constexpr int kMaxArgs = 8;

    template <typename F>
    F Fn(const char* name) {
        void* symbol = m_library.Symbol(name);
        EXPECT_NE(symbol, nullptr) << name;
        F fn = nullptr;
        std::memcpy(&fn, &symbol, sizeof(fn));
        return fn;
    }

    SharedLibrary m_library;
};

}  // namespace korvo::testing
