// Whether stderr is a terminal, where the progress line is redrawn in place, and how wide it is.
#pragma once

#include <cstddef>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace korvo::cli {

inline bool ErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(2) != 0;
#else
    return isatty(2) != 0;
#endif
}

// The width of the terminal on stderr in characters; 0 when it is not known.
inline std::size_t ErrorColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    return ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
#endif
}

// Colours on a terminal that takes cursor movements, unless NO_COLOR is set (https://no-color.org:
// present and not empty).
inline bool ColourWanted(bool redrawLines) {
    const char* noColour = std::getenv("NO_COLOR");
    return redrawLines && (noColour == nullptr || noColour[0] == '\0');
}

// What stderr takes, for the run's settings.
struct TerminalFacts {
    bool terminal = false;     // a terminal: the progress line is redrawn in place
    bool redrawLines = false;  // it takes cursor movements: blocks of lines redrawn in place
    bool colour = false;
    std::size_t columns = 0;
};

// Looks at stderr; on Windows, asks the console to take cursor movements.
inline TerminalFacts DescribeTerminal() {
    TerminalFacts facts;
    facts.terminal = ErrorIsTerminal();
#ifdef _WIN32
    if (facts.terminal) {
        const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        facts.redrawLines = GetConsoleMode(console, &mode) != 0 &&
                            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
#else
    facts.redrawLines = facts.terminal;
#endif
    facts.colour = ColourWanted(facts.redrawLines);
    facts.columns = facts.terminal ? ErrorColumns() : 0;
    return facts;
}

}  // namespace korvo::cli
