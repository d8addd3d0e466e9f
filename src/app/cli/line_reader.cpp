/*
 * Reads lines on a thread of its own, which the first Take starts, and passes them through a
 * locked queue to Take, which waits up to its timeout.
 */
#include "app/cli/line_reader.h"

namespace korvo::cli {

LineReader::~LineReader() {
    // The join lasts until Read's getline meets the end of the input.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

LineReader::Next LineReader::Take(std::string& line, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_thread.joinable() && !m_ended) {
        m_thread = std::thread([this] { Read(); });
    }
    m_arrived.wait_for(lock, timeout, [this] { return !m_lines.empty() || m_ended; });
    // Queued lines go before the end: with two left, two calls give Line and the third End.
    if (!m_lines.empty()) {
        line = std::move(m_lines.front());
        m_lines.pop_front();
        return Next::Line;
    }
    return m_ended ? Next::End : Next::NotYet;
}

void LineReader::Read() {
    std::string line;
    while (std::getline(m_in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.push_back(std::move(line));
        }
        m_arrived.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ended = true;
    }
    m_arrived.notify_all();
}

}  // namespace korvo::cli
