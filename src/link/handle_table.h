// A small table that stands between the driver interface's 32-bit handles and what a backend
// holds for an open adapter (a library's pointer, another driver's handle): numbers are small,
// never 0, and not reused soon after a close.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "link/serial_driver.h"

namespace korvo {

template <typename Value, std::size_t Capacity = 8>
class HandleTable {
public:
    // Stores `value` under a new handle; returns 0 when the table is full.
    FtHandle Add(Value value) {
        for (Entry& entry : m_entries) {
            if (entry.handle == 0) {
                entry.handle = NextNumber();
                entry.value = value;
                return entry.handle;
            }
        }
        return 0;
    }

    // The value stored under `handle`, or nothing for 0 and for handles not in the table.
    std::optional<Value> Find(FtHandle handle) const {
        if (handle == 0) {
            return std::nullopt;
        }
        for (const Entry& entry : m_entries) {
            if (entry.handle == handle) {
                return entry.value;
            }
        }
        return std::nullopt;
    }

    // The handle of the first value that `match` accepts, or 0.
    template <typename Match>
    FtHandle FindHandleWhere(Match match) const {
        for (const Entry& entry : m_entries) {
            if (entry.handle != 0 && match(entry.value)) {
                return entry.handle;
            }
        }
        return 0;
    }

    void Remove(FtHandle handle) {
        for (Entry& entry : m_entries) {
            if (handle != 0 && entry.handle == handle) {
                entry = Entry{};
            }
        }
    }

private:
    struct Entry {
        FtHandle handle = 0;  // 0 = free
        Value value{};
    };

    // Counts up from 1, skipping 0 and numbers still in use when it wraps.
    FtHandle NextNumber() {
        for (;;) {
            m_last = m_last + 1 == 0 ? 1 : m_last + 1;
            if (!Find(m_last)) {
                return m_last;
            }
        }
    }

    std::array<Entry, Capacity> m_entries{};
    FtHandle m_last = 0;
};

}  // namespace korvo
