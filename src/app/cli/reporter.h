// What korvo-flash tells its user: messages on stderr, data on stdout, a progress line redrawn in
// place on a terminal or plain lines otherwise, and with --json one JSON object a line on stdout.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "app/time_left_estimator.h"

namespace korvo::cli {

class Reporter {
public:
    Reporter(std::ostream& out, std::ostream& err, bool json, bool terminal)
        : m_out(out), m_err(err), m_json(json), m_terminal(terminal) {}

    bool json() const { return m_json; }

    // A message on stderr, "korvo-flash: <text>".
    void Message(std::string_view text);
    // A line of data on stdout (not with --json).
    void Data(std::string_view line);
    // An event on stdout with --json; nothing otherwise.
    void Event(const nlohmann::ordered_json& event);

    // Starts a progress display of `total` steps for what `verb` says ("Writing").
    void StartProgress(std::string_view verb, int total);
    // `done` steps of the total are over; `line` is the plain line for this step (not on a
    // terminal, not with --json).
    void Progress(int done, std::string_view line);
    // Ends the progress line on a terminal.
    void EndProgress();

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_json;
    bool m_terminal;
    std::string m_verb;
    int m_total = 0;
    bool m_lineOpen = false;       // a progress line waits on the terminal for its redraw
    std::size_t m_lastLength = 0;  // of the progress line last drawn
    TimeLeftEstimator m_timeLeft;
};

}  // namespace korvo::cli
