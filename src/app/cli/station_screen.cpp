// The block is redrawn with the cursor moved up over it and each line cleared; a line is cut to
// the terminal's width before it is coloured, so that no line wraps and the block keeps its
// height.
#include "app/cli/station_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// The colours, as terminals take them (SGR).
constexpr std::string_view kBusyColour = "\x1b[33m";         // yellow
constexpr std::string_view kDoneColour = "\x1b[32m";         // green
constexpr std::string_view kFailedColour = "\x1b[31m";       // red
constexpr std::string_view kAtRiskColour = "\x1b[1;41;37m";  // bold white on red
constexpr std::string_view kHeadingColour = "\x1b[1m";       // bold
constexpr std::string_view kNoColour = "\x1b[0m";
// The cursor and the screen.
constexpr std::string_view kClearLine = "\r\x1b[2K";
// Erases from the cursor to the end of the screen, so the cursor must first stand where the stale
// text begins.
constexpr std::string_view kClearBelow = "\x1b[J";

// Characters in UTF-8 `text`, as a terminal shows them one cell each.
std::size_t Cells(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so "·", two bytes long,
    // counts as one.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `text` cut to its first `cells` characters.
std::string Cut(const std::string& text, std::size_t cells) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The count moves on only at a character's first byte, so the cut never splits one: "a·bc"
        // cut to 3 stops at the "c" and gives "a·b", four bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == cells) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string Padded(std::string_view text, std::size_t cells) {
    std::string padded(text);
    // The test comes before the subtraction because the sizes are unsigned: a text wider than
    // `cells` would otherwise wrap round to a huge padding.
    padded.append(cells > Cells(text) ? cells - Cells(text) : 0, ' ');
    return padded;
}

std::string_view ColourOf(SlotLine::Mark mark) {
    switch (mark) {
        case SlotLine::Mark::Busy:
            return kBusyColour;
        case SlotLine::Mark::Done:
            return kDoneColour;
        case SlotLine::Mark::Failed:
            return kFailedColour;
        case SlotLine::Mark::AtRisk:
            return kAtRiskColour;
        case SlotLine::Mark::Idle:
            break;
    }
    return {};
}

std::string Coloured(const std::string& text, std::string_view colour, bool useColour) {
    // An idle slot's empty colour leaves the text plain, with no reset added. Cut must already
    // have run: it would count the escape bytes as characters and could drop the closing reset,
    // letting the colour run on.
    if (!useColour || colour.empty()) {
        return text;
    }
    std::string coloured(colour);
    coloured += text;
    coloured += kNoColour;
    return coloured;
}

}  // namespace

std::vector<std::string> RenderStation(const std::vector<SlotLine>& slots,
                                       const StationCounts& counts, bool colour,
                                       std::size_t columns) {
    // Each column starts as wide as its heading and grows to its widest cell. `row` reads these
    // widths by reference, so they must be final before the first row is built.
    std::array<std::size_t, 5> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = Cells(kStationColumns[i]);
    }
    for (const SlotLine& slot : slots) {
        const std::array<std::string_view, 5> cells{slot.port, slot.serial, slot.state,
                                                    slot.progress, slot.last};
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], Cells(cells[i]));
        }
    }
    const auto row = [&](const std::array<std::string_view, 5>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            line +=
                i + 1 < cells.size() ? Padded(cells[i], widths[i]) + "  " : std::string(cells[i]);
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        // One cell short of the width: a line that fills it would wrap on some terminals.
        return columns > 1 ? Cut(line, columns - 1) : line;
    };
    std::vector<std::string> lines;
    lines.push_back(Coloured(row({kStationColumns[0], kStationColumns[1], kStationColumns[2],
                                  kStationColumns[3], kStationColumns[4]}),
                             kHeadingColour, colour));
    // This text is not measured in `widths`; it may overrun the first column because the other
    // cells are blank.
    if (slots.empty()) {
        lines.push_back(row({kStationNoAdapter, "", "", "", ""}));
    }
    for (const SlotLine& slot : slots) {
        lines.push_back(
            Coloured(row({slot.port, slot.serial, slot.state, slot.progress, slot.last}),
                     ColourOf(slot.mark), colour));
    }
    char rate[32];
    // Rounded to a whole number: 41.7 shows as "42".
    std::snprintf(rate, sizeof rate, "%.0f", counts.perHour);
    const std::string totals = FillIn(kStationCounts, {{"done", std::to_string(counts.done)},
                                                       {"failed", std::to_string(counts.failed)},
                                                       {"per_hour", rate}});
    lines.push_back(columns > 1 ? Cut(totals, columns - 1) : totals);
    return lines;
}

void StationScreen::AddSlot(const std::string& slot, SlotLine line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_slots[slot] = std::move(line);
    Draw();
}

bool StationScreen::SetSlot(const std::string& slot, SlotLine line) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Looked up rather than indexed, since m_slots[slot] would bring back a line that RemoveSlot
    // has erased.
    const auto it = m_slots.find(slot);
    if (it == m_slots.end()) {
        return false;
    }
    it->second = std::move(line);
    Draw();
    return true;
}

void StationScreen::SetProgress(const std::string& slot, std::string_view progress) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_slots.find(slot);
    // The sink passes its progress on after each write, so unchanged text returns here without a
    // redraw.
    if (it == m_slots.end() || it->second.progress == progress) {
        return;
    }
    it->second.progress = progress;
    Draw();
}

void StationScreen::RemoveSlot(const std::string& slot) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_slots.erase(slot);
    Draw();
}

void StationScreen::SetCounts(const StationCounts& counts) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_counts = counts;
    Draw();
}

SlotLine StationScreen::Slot(const std::string& slot) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_slots.find(slot);
    // A copy, so the caller can use it after the lock is released. Changing it and handing it to
    // SetSlot takes the lock twice, and replaces whatever another thread set in between.
    return it == m_slots.end() ? SlotLine{} : it->second;
}

void StationScreen::Print(std::string_view line) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::string text;
    // The message goes where the block began, and the block is drawn again beneath it.
    if (m_drawn > 0) {
        text += "\x1b[" + std::to_string(m_drawn) + "A";
    }
    text += kClearLine;
    text += kClearBelow;
    text += line;
    text += '\n';
    m_err << text;
    // The old block is gone from the screen; with the old count, Draw would move up and overwrite
    // the message.
    m_drawn = 0;
    Draw();
}

// The public methods call this with m_lock held. The mutex is not recursive, so nothing here may
// call one of them.
void StationScreen::Draw() {
    std::vector<SlotLine> slots;
    for (const auto& [name, line] : m_slots) {
        slots.push_back(line);
    }
    const std::vector<std::string> lines = RenderStation(slots, m_counts, m_colour, m_columns);
    std::string text;
    // Skipped at zero because terminals take a count of 0 as 1 and would move up a line.
    if (m_drawn > 0) {
        text += "\x1b[" + std::to_string(m_drawn) + "A";
    }
    for (const std::string& line : lines) {
        text += kClearLine;
        text += line;
        text += '\n';
    }
    // Wipes what a taller block left behind: going from three slots to two shortens it from five
    // lines to four.
    text += kClearBelow;
    m_err << text;
    m_err.flush();
    // The cursor now rests just below the block, so moving up this many lines reaches its heading.
    // Each entry must therefore fill exactly one screen line.
    m_drawn = lines.size();
}

SlotLineSink::~SlotLineSink() {
    // A last message without a newline is still printed, so the screen must outlive the sink; an
    // unfinished progress line is dropped.
    if (!m_progress && !m_text.empty()) {
        m_screen.Print(m_prefix + m_text);
    }
}

SlotLineSink::int_type SlotLineSink::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        Take(traits_type::to_char_type(c));
    }
    // Returning eof would tell the stream that the write failed.
    return traits_type::not_eof(c);
}

std::streamsize SlotLineSink::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        Take(text[i]);
    }
    if (m_progress) {
        // Spaces are trimmed from a copy: the next write may continue this line, and m_text must
        // keep the space between "block " and "26".
        std::string progress = m_text;
        while (!progress.empty() && progress.back() == ' ') {
            progress.pop_back();
        }
        m_screen.SetProgress(m_slot, progress);
    }
    return count;
}

// m_text and m_progress have no lock, so a sink serves one thread at a time.
void SlotLineSink::Take(char c) {
    if (c == '\r') {
        // Each redraw replaces the one before: "\r41 %\r42 %" leaves "42 %".
        m_text.clear();
        m_progress = true;
    } else if (c == '\n') {
        // A newline that ends a progress line prints nothing, and the text after it counts as a
        // message again.
        if (!m_progress) {
            m_screen.Print(m_prefix + m_text);
        }
        m_text.clear();
        m_progress = false;
    } else {
        m_text.push_back(c);
    }
}

}  // namespace korvo::cli
