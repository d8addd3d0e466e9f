// What korvo-flash tells its user: messages on stderr, data on stdout, a progress line redrawn in
// place on a terminal or plain lines otherwise, and with --json one JSON object a line on stdout.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/time_left_estimator.h"

namespace korvo::cli {

class Reporter {
public:
    Reporter(std::ostream& out, std::ostream& err, bool json, bool terminal)
        : m_out(out), m_err(err), m_json(json), m_terminal(terminal) {}

    bool json() const { return m_json; }

    // With --all: every event carries the board's serial number.
    void SetSerial(std::string serial) { m_serial = std::move(serial); }
    // The outcome of the last result, in the word the result event carries.
    void NoteOutcome(std::string_view outcome) { m_outcome = outcome; }
    const std::string& outcome() const { return m_outcome; }
    // Called with each result event before it is written, to finish what the result ends (the
    // board's row in the record), which may add to the event.
    using ResultHook =
        std::function<void(std::string_view outcome, int exitCode, nlohmann::ordered_json& event)>;
    void SetResultHook(ResultHook hook) { m_resultHook = std::move(hook); }
    void BeforeResult(std::string_view outcome, int exitCode, nlohmann::ordered_json& event) {
        if (m_resultHook) {
            m_resultHook(outcome, exitCode, event);
        }
    }

    // A message on stderr, "korvo-flash: <text>".
    void Message(std::string_view text);
    // A line of data on stdout (not with --json).
    void Data(std::string_view line);
    // An event on stdout with --json; nothing otherwise.
    void Event(const nlohmann::ordered_json& event);

    // Starts a progress display of `total` steps; `line` is the text of its line on a terminal,
    // with places for {done}, {total} and the window's {progress} text.
    void StartProgress(std::string_view line, int total);
    // `done` steps of the total are over; `line` is the plain line for this step (not on a
    // terminal, not with --json).
    void Progress(int done, std::string_view line);
    // Ends the progress line on a terminal.
    void EndProgress();
    // "m:ss left" for the progress under way, from its pace so far; empty before there is one.
    std::string TimeLeftText() const { return m_timeLeft.Text(); }

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_json;
    bool m_terminal;
    std::string m_line;
    int m_total = 0;
    bool m_lineOpen = false;       // a progress line waits on the terminal for its redraw
    std::size_t m_lastLength = 0;  // of the progress line last drawn
    TimeLeftEstimator m_timeLeft;
    std::string m_serial;
    std::string m_outcome;
    ResultHook m_resultHook;
};

// One board's stream when several boards run at once: whole lines only, each with the board's
// prefix, written to the shared stream under the shared lock so that lines never mix.
class LineSink : public std::streambuf {
public:
    LineSink(std::ostream& target, std::mutex& lock, std::string prefix)
        : m_target(target), m_lock(lock), m_prefix(std::move(prefix)) {}
    ~LineSink() override;
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void Emit();

    std::ostream& m_target;
    std::mutex& m_lock;
    std::string m_prefix;
    std::string m_line;
};

// Every board's progress line on a terminal when several boards run at once: one line a board,
// redrawn in place (the cursor moved up over the block), and the boards' messages printed above
// the block.
class BoardLines {
public:
    BoardLines(std::ostream& err, std::vector<std::string> prefixes);
    // Board `board`'s line now reads `text`.
    void SetLine(std::size_t board, std::string_view text);
    // A message of board `board`, printed above the lines.
    void Print(std::size_t board, std::string_view line);

private:
    void DrawLines();

    std::ostream& m_err;
    std::vector<std::string> m_prefixes;
    std::vector<std::string> m_lines;
    std::mutex m_lock;
    bool m_drawn = false;
};

// One board's stderr over BoardLines: the reporter's progress line (redrawn after "\r") becomes
// the board's line, every other line a message above them.
class BoardLineSink : public std::streambuf {
public:
    BoardLineSink(BoardLines& lines, std::size_t board) : m_lines(lines), m_board(board) {}
    ~BoardLineSink() override;
    BoardLineSink(const BoardLineSink&) = delete;
    BoardLineSink& operator=(const BoardLineSink&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    BoardLines& m_lines;
    std::size_t m_board;
    std::string m_text;
    bool m_progress = false;  // m_text is the progress line, after a "\r"
};

}  // namespace korvo::cli
