// What a running korvo-flash station writes, caught while its threads write it, and its JSON
// events read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace korvo::testing {

// Text that the station's threads write and the test reads while they run.
class SharedText : public std::streambuf {
public:
    std::string Text() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_text;
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_text.push_back(static_cast<char>(c));
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text.append(text, static_cast<std::size_t>(count));
        return count;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// Every whole line of `text` as JSON; a line that is not JSON fails the test.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (stream.eof()) {
            break;  // a line still being written
        }
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// How many of `slot`'s events say `state`.
inline int SlotEvents(const std::vector<nlohmann::json>& lines, const std::string& slot,
                      const std::string& state) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.value("event", "") == "slot" && line.value("slot", "") == slot &&
               line.value("state", "") == state;
    }));
}

}  // namespace korvo::testing
