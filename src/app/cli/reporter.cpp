// The output streams of korvo-flash.
#include "app/cli/reporter.h"

#include "app/cli/json_text.h"
#include "app/progress_text.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {

void Reporter::Message(std::string_view text) {
    EndProgress();
    m_err << FillIn(kMessageLine, {{"program", kProgramName}, {"message", text}}) << '\n';
    m_err.flush();
}

void Reporter::Data(std::string_view line) {
    if (!m_json) {
        m_out << line << '\n';
        m_out.flush();
    }
}

void Reporter::Event(const nlohmann::ordered_json& event) {
    if (!m_json) {
        return;
    }
    if (m_serial.empty() || !event.contains("event")) {
        m_out << JsonText(event) << '\n';
    } else {
        // "serial" right after "event".
        nlohmann::ordered_json tagged = {{"event", event["event"]}, {"serial", m_serial}};
        for (const auto& [key, value] : event.items()) {
            if (key != "event") {
                tagged[key] = value;
            }
        }
        m_out << JsonText(tagged) << '\n';
    }
    m_out.flush();
}

void Reporter::StartProgress(std::string_view line, int total) {
    m_line = line;
    m_total = total;
    m_timeLeft.Reset();
    m_timeLeft.Record(0, total, TimeLeftEstimator::Clock::now());
}

void Reporter::Progress(int done, std::string_view line) {
    if (m_total <= 0) {
        return;
    }
    // Kept in every form of output: Ctrl-C during a write says how long it has left.
    m_timeLeft.Record(done, m_total, TimeLeftEstimator::Clock::now());
    if (m_json) {
        return;
    }
    if (!m_terminal) {
        m_err << line << '\n';
        m_err.flush();
        return;
    }
    // "Writing block 26/63  41 %  ·  0:12 left": the window's progress text after the block.
    std::string text =
        "\r" + FillIn(m_line, {{"done", std::to_string(done)},
                               {"total", std::to_string(m_total)},
                               {"progress", ProgressText(done, m_total, m_timeLeft.Text())}});
    // Blanks over what a longer line before left behind (no terminal escapes: consoles differ).
    const std::size_t length = text.size();
    text.append(m_lastLength > length ? m_lastLength - length : 0, ' ');
    m_lastLength = length;
    m_err << text;
    m_err.flush();
    m_lineOpen = true;
}

void Reporter::EndProgress() {
    if (m_lineOpen) {
        m_err << '\n';
        m_lineOpen = false;
        m_lastLength = 0;
    }
}

LineSink::~LineSink() {
    if (!m_line.empty()) {
        m_line.push_back('\n');
        Emit();
    }
}

LineSink::int_type LineSink::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    m_line.push_back(traits_type::to_char_type(c));
    if (m_line.back() == '\n') {
        Emit();
    }
    return c;
}

std::streamsize LineSink::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        overflow(traits_type::to_int_type(text[i]));
    }
    return count;
}

void LineSink::Emit() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_target << m_prefix << m_line;
    m_target.flush();
    m_line.clear();
}

BoardLines::BoardLines(std::ostream& err, std::vector<std::string> prefixes)
    : m_err(err), m_prefixes(std::move(prefixes)), m_lines(m_prefixes.size()) {}

void BoardLines::SetLine(std::size_t board, std::string_view text) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_lines[board] = text;
    DrawLines();
}

void BoardLines::Print(std::size_t board, std::string_view line) {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_drawn) {
        m_err << "\x1b[" << m_lines.size() << "A";
    }
    m_err << "\r\x1b[K" << m_prefixes[board] << line << '\n';
    m_drawn = false;
    DrawLines();
}

void BoardLines::DrawLines() {
    if (m_drawn) {
        m_err << "\x1b[" << m_lines.size() << "A";
    }
    for (std::size_t board = 0; board < m_lines.size(); ++board) {
        m_err << "\r\x1b[K" << m_prefixes[board] << m_lines[board] << '\n';
    }
    m_err.flush();
    m_drawn = true;
}

BoardLineSink::~BoardLineSink() {
    sync();
}

BoardLineSink::int_type BoardLineSink::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    if (ch == '\r') {
        m_text.clear();
        m_progress = true;
    } else if (ch == '\n') {
        if (m_progress) {
            sync();  // the line's last state stays
        } else {
            m_lines.Print(m_board, m_text);
        }
        m_text.clear();
        m_progress = false;
    } else {
        m_text.push_back(ch);
    }
    return c;
}

std::streamsize BoardLineSink::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        overflow(traits_type::to_int_type(text[i]));
    }
    return count;
}

int BoardLineSink::sync() {
    if (m_progress && !m_text.empty()) {
        // The blanks that wipe a longer line before are not needed: the line is cleared.
        const auto end = m_text.find_last_not_of(' ');
        m_lines.SetLine(m_board, m_text.substr(0, end == std::string::npos ? 0 : end + 1));
    } else if (!m_progress && !m_text.empty()) {
        m_lines.Print(m_board, m_text);
        m_text.clear();
    }
    return 0;
}

}  // namespace korvo::cli
