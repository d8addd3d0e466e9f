// The station's screen on a terminal: a line for each slot and the totals under them, redrawn
// in place whenever one changes, with messages printed above the block.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::cli {

// What one slot's line shows.
struct SlotLine {
    std::string port;
    std::string serial;
    std::string state;     // in words: "writing", "waiting for a board", ...
    std::string progress;  // the board's progress line while it runs, else empty
    std::string last;      // the last board's outcome, empty before the first
    enum class Mark { Idle, Busy, Done, Failed, AtRisk };
    Mark mark = Mark::Idle;  // how the line stands out
};

struct StationCounts {
    int done = 0;
    int failed = 0;
    double perHour = 0;
};

// The block as text: a heading, a line for each slot, then the totals; in colour when asked,
// and each line cut to `columns` characters (0: not cut). A slot whose board's boot block may be
// at risk says not to power it off, in colour or not.
std::vector<std::string> RenderStation(const std::vector<SlotLine>& slots,
                                       const StationCounts& counts, bool colour,
                                       std::size_t columns);

class StationScreen {
public:
    StationScreen(std::ostream& err, bool colour, std::size_t columns)
        : m_err(err), m_colour(colour), m_columns(columns) {}

    // A line for slot `slot`, new or in place of the one it had.
    void AddSlot(const std::string& slot, SlotLine line);
    // Slot `slot`'s line now reads `line`: false when it has none (its adapter went away), and
    // none is made.
    bool SetSlot(const std::string& slot, SlotLine line);
    // The board's progress on slot `slot` ("Writing block 26/63  41 %  ·  0:12 left").
    void SetProgress(const std::string& slot, std::string_view progress);
    void RemoveSlot(const std::string& slot);
    void SetCounts(const StationCounts& counts);
    // A message, printed above the block.
    void Print(std::string_view line);
    // Slot `slot`'s line as it stands; empty when there is none.
    SlotLine Slot(const std::string& slot);

private:
    void Draw();  // under m_lock

    std::ostream& m_err;
    const bool m_colour;
    const std::size_t m_columns;
    std::mutex m_lock;
    std::map<std::string, SlotLine> m_slots;  // in the order of their names
    StationCounts m_counts;
    std::size_t m_drawn = 0;  // lines of the block on the screen
};

// A board's output on the station's screen: the reporter's progress line (redrawn after "\r")
// becomes the slot's progress; every other line is printed above the block after `prefix`, so
// that no message about the board is lost, whether or not its slot still has a line.
class SlotLineSink : public std::streambuf {
public:
    SlotLineSink(StationScreen& screen, std::string slot, std::string prefix)
        : m_screen(screen), m_slot(std::move(slot)), m_prefix(std::move(prefix)) {}
    ~SlotLineSink() override;
    SlotLineSink(const SlotLineSink&) = delete;
    SlotLineSink& operator=(const SlotLineSink&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void Take(char c);

    StationScreen& m_screen;
    std::string m_slot;
    std::string m_prefix;
    std::string m_text;
    bool m_progress = false;  // m_text is the progress line, after a "\r"
};

}  // namespace korvo::cli
