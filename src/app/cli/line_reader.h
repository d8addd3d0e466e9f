// Lines of a stream read on a thread of their own, so that whoever waits for the next one can
// stop waiting (at Ctrl-C, or when its adapter goes) while the read goes on: a blocking read of
// stdin is not cut short by a signal. station --label-prompt reads each board's label with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <string>
#include <thread>

namespace korvo::cli {

class LineReader {
public:
    explicit LineReader(std::istream& in) : m_in(in) {}
    // Joins the reading thread: by then the stream has ended, or the reader is never let go
    // (stdin's lives to the program's end).
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum class Next { Line, End, NotYet };
    // The next line into `line` (without a "\r" before its end), End once the stream has ended
    // and every line was taken, or NotYet after `timeout`. The first call starts the reading.
    Next Take(std::string& line, std::chrono::milliseconds timeout);

private:
    void Read();

    std::istream& m_in;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<std::string> m_lines;  // read and not yet taken
    bool m_ended = false;
    std::thread m_thread;  // only the first Take starts it, under m_lock
};

}  // namespace korvo::cli
