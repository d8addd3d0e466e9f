// Plays the user of the Windows updater: starts the program, finds its window and its message
// boxes, clicks their buttons and checks what they show, or saves pictures of the window in its
// states. One scenario a run; the exit code is 0 when it held, 1 when it did not, 77 when there is
// no display to run it on.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "app/win32/control_ids.h"
#include "app/window_layout.h"
#include "runtime/program_version.h"
#include "runtime/window_services.h"
#include "texts/user_texts.h"

namespace {

using namespace korvo;
using namespace korvo::win32;
using namespace std::chrono_literals;

constexpr int kSkipped = 77;
constexpr auto kStartTimeout = 30s;
// One step can be a whole flash, from the click to the complete state, so this limit has to stay
// above the longest flash. At the wire's pace 63 blocks of 4,112 byte times at 80 us already take
// 20.7 s.
constexpr auto kStepTimeout = 60s;
// A state that lasts less than this can pass unseen between two polls, so the scenarios wait for
// states that stay until the next click or for values that only have to be reached.
constexpr auto kPollInterval = 50ms;
constexpr wchar_t kMessageBoxClass[] = L"#32770";
// The message box's text control; its icon control on Windows and on Wine.
constexpr int kBoxTextId = 0xFFFF;
constexpr int kBoxIconIds[] = {0x14, 0x440};
// What the program shows for its own version.
const std::string kExpectedTitle =
    "Korvo Firmware Updater v" + std::string(korvo::kProgramVersionText);

// Check adds to this and nothing resets it; main turns it into the exit code after the scenario. A
// failed check therefore does not stop the run by itself.
int g_failures = 0;

// The precision in the format bounds the text, because a string_view need not end in a zero. The
// flush after each line keeps the results so far in the output if a later step hangs or the run is
// killed.
void Check(bool condition, std::string_view what) {
    std::printf("%s %.*s\n", condition ? "ok  " : "FAIL", static_cast<int>(what.size()),
                what.data());
    std::fflush(stdout);
    if (!condition) {
        ++g_failures;
    }
}

void CheckText(std::string_view actual, std::string_view expected, std::string_view what) {
    const std::string line = std::string(what) + ": expected \"" + std::string(expected) +
                             "\", shown \"" + std::string(actual) + "\"";
    Check(actual == expected, line);
}

// The condition is tested before the clock, so it runs at least once, and a change during the last
// sleep still counts. The call can overrun its timeout by about one poll interval plus the time
// the condition takes. Callers also use the condition to store the window handle it found.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// A null window or an empty caption gives length 0, for which the conversion yields 0 bytes, so
// the result is an empty string: a missing control reads the same as an empty one. The narrow
// buffer suffices, since at most 1,023 UTF-16 units become at most 3,069 bytes of UTF-8. Longer
// text is cut off.
std::string Text(HWND window) {
    wchar_t buffer[1024] = {};
    const int length = GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
    char narrow[4096] = {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, length, narrow,
                                          static_cast<int>(sizeof(narrow)), nullptr, nullptr);
    return std::string(narrow, static_cast<std::size_t>(bytes));
}

// Owns one running copy of the updater: starts it, finds its windows by process id, and ends it if
// it is still running when the scenario leaves. Looking up by process id keeps two copies apart
// although their windows share the same class names.
class Program {
public:
    explicit Program(std::wstring path) {
        for (wchar_t& c : path) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // The quotes keep a path with spaces together as the first argument. The text has to be a
        // writable buffer of its own, because CreateProcessW may change the command line in place.
        std::wstring commandLine = L"\"" + path + L"\"";
        m_started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &m_process) != FALSE;
        Check(m_started, "the program starts");
    }
    // A scenario that returns early leaves its program running. It is ended here, as a leftover
    // copy would make the next one started show the already-running box instead of its window. If
    // the start failed there are no handles to close.
    ~Program() {
        if (m_started) {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(m_process.hProcess, 1);
            }
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
    }
    // A copy would close the same two process handles a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The visible top-level window of `className` that belongs to this program.
    HWND Find(const wchar_t* className) const {
        // The callback captures nothing, since it has to convert to a plain function pointer, so
        // its input and result travel through this struct by way of the LPARAM. The struct can
        // live on the stack because EnumWindows returns only after the last callback.
        struct Search {
            DWORD process;
            const wchar_t* className;
            HWND found;
        } search{m_process.dwProcessId, className, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                GetClassNameW(window, name, static_cast<int>(std::size(name)));
                // Hidden windows are passed over, so a window that exists but is not yet shown
                // counts as absent and Find returns null. The string_view makes this a comparison
                // of characters, not of pointers.
                if (owner == s->process && IsWindowVisible(window) &&
                    std::wstring_view(name) == s->className) {
                    s->found = window;
                    // FALSE stops the enumeration at the first match; without it a later match
                    // would replace this one.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    HWND Window() const { return Find(kWindowClassName); }
    // Message boxes use the system's general dialog class, so any visible dialog of the process is
    // found here; the scenarios tell boxes apart by title and text.
    HWND Box() const { return Find(kMessageBoxClass); }

    // On a timeout or a failed start this returns false and leaves the code untouched, so callers
    // test the result before the code. The wait takes milliseconds: a step timeout of 60 s arrives
    // as 60,000.
    bool WaitForExit(std::chrono::milliseconds timeout, DWORD* code) const {
        if (!m_started ||
            WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(timeout.count())) !=
                WAIT_OBJECT_0) {
            return false;
        }
        GetExitCodeProcess(m_process.hProcess, code);
        return true;
    }
    bool Running() const {
        return m_started && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
    }

private:
    bool m_started = false;
    PROCESS_INFORMATION m_process{};
};

HWND ButtonControl(HWND window, Button button) {
    return GetDlgItem(window, ButtonId(button));
}

// IsWindowVisible also looks at the parents, so a control in a hidden window is not shown. A
// missing control counts as hidden.
bool Shown(HWND control) {
    return control != nullptr && IsWindowVisible(control);
}

// Only the buttons in `shown` are visible.
bool ButtonsAre(HWND window, std::initializer_list<Button> shown) {
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        const auto button = static_cast<Button>(i);
        bool wanted = false;
        for (Button s : shown) {
            wanted = wanted || s == button;
        }
        if (Shown(ButtonControl(window, button)) != wanted) {
            return false;
        }
    }
    return true;
}

// Returns before the click has had any effect, so callers follow it with WaitFor on the state the
// click leads to.
void Click(HWND window, Button button) {
    // Posted, as a user's click arrives: the program handles it in its own time.
    PostMessageW(ButtonControl(window, button), BM_CLICK, 0, 0);
}

std::string Label(HWND window, int id) {
    return Text(GetDlgItem(window, id));
}

bool BoxHasIcon(HWND box) {
    for (int id : kBoxIconIds) {
        HWND icon = GetDlgItem(box, id);
        // The control's presence is not enough, since it may hold no icon; the message returns the
        // icon's handle, or 0 when there is none. The two ids are tried in turn because the
        // systems number the control differently.
        if (Shown(icon) && SendMessageW(icon, STM_GETICON, 0, 0) != 0) {
            return true;
        }
    }
    return false;
}

// Windows gives a system-modal message box the topmost style, and that style is what another
// process can read.
bool BoxIsSystemModal(HWND box) {
    return (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void CloseBox(HWND box) {
    // This is the message a press of the OK button sends to the dialog: the button's id in the low
    // word and 0, a click, in the high word. Posting it keeps the driver from waiting on the box's
    // own handling.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// The client area and every control at their design places, converted at the window's density.
void CheckLayout(HWND window) {
    const int dpi = static_cast<int>(GetDpiForWindow(window));
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    Check(client.right == TwipsToPixels(kClientWidthTwips, dpi) &&
              client.bottom == TwipsToPixels(kClientHeightTwips, dpi),
          "client area " + std::to_string(client.right) + " x " + std::to_string(client.bottom) +
              " at " + std::to_string(dpi) + " dpi");
    for (const Control control : kTabOrder) {
        RECT r{};
        HWND child = GetDlgItem(window, ControlId(control));
        GetWindowRect(child, &r);
        // GetWindowRect answers in screen coordinates while the design places are relative to the
        // client area. Passing the rectangle as 2 points moves both corners, so its size is kept.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        const PixelRect want = ToPixels(PlaceOf(control), dpi);
        Check(r.left == want.left && r.top == want.top && r.right - r.left == want.width &&
                  r.bottom - r.top == want.height,
              std::string(NameOf(control)) + " at its design place");
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // Difference between the gaps on the two sides, 0 when centred. An odd remainder cannot be
    // split evenly, so 1 is accepted: a 501 pixel window at 709 on a 1,920 pixel work area has 709
    // on the left and 710 on the right.
    const auto offCentre = [](LONG low, LONG high, LONG workLow, LONG workHigh) {
        return std::abs((low - workLow) - (workHigh - high));
    };
    Check(offCentre(frame.left, frame.right, work.left, work.right) <= 1 &&
              offCentre(frame.top, frame.bottom, work.top, work.bottom) <= 1,
          "centred on the screen's work area");
    // Windows tabs through the controls in the order of the window's children.
    // The design's tab order, written out: the layout's kTabOrder must say the same.
    const Control tabOrder[] = {Control::OkButton,     Control::AbortFlashButton,
                                Control::BoardPicture, Control::FindDeviceButton,
                                Control::ProgressBar,  Control::FlashDeviceButton,
                                Control::DeviceName,   Control::StatusText};
    bool inOrder = true;
    HWND child = GetWindow(window, GW_CHILD);
    for (const Control control : tabOrder) {
        inOrder = inOrder && child != nullptr && GetDlgCtrlID(child) == ControlId(control);
        // Once the children run out this stays null and the remaining controls fail. The check
        // after the loop also wants null, so an extra child behind the last expected control fails
        // too.
        child = child != nullptr ? GetWindow(child, GW_HWNDNEXT) : nullptr;
    }
    Check(inOrder && child == nullptr, "controls in the design's tab order");
    const auto style = GetWindowLongPtrW(window, GWL_STYLE);
    Check((style & WS_MINIMIZEBOX) != 0 && (style & WS_MAXIMIZEBOX) == 0 &&
              (style & WS_THICKFRAME) == 0,
          "fixed single border, minimize box, no maximize box");
    // The low bits of a static control's style hold one type value, not separate flags, so they
    // are masked and compared as a whole. Testing the SS_CENTER bit alone would also accept
    // SS_ICON, whose value is 3.
    Check((GetWindowLongPtrW(GetDlgItem(window, kStatusTextId), GWL_STYLE) & SS_TYPEMASK) ==
              SS_CENTER,
          "labels centred");
}

// Start-up, "Find Device", "Flash Device" with a close request while it flashes, "Flash Complete!",
// "Ok!", then closing the window.
void WholeFlash(const std::wstring& program) {
    Program updater(program);
    HWND window = nullptr;
    Check(WaitFor([&] { return (window = updater.Window()) != nullptr; }, kStartTimeout),
          "the window appears");
    // The later steps need a real handle. Returning is enough, as the missing window is already
    // counted as a failure and the destructor ends the program.
    if (window == nullptr) {
        return;
    }
    CheckText(Text(window), kExpectedTitle, "title");
    CheckLayout(window);
    Check(ButtonsAre(window, {Button::FindDevice}), "first state: only \"Find Device\" shown");
    Check(!Shown(GetDlgItem(window, kProgressBarId)), "first state: no progress bar");
    CheckText(Label(window, kStatusTextId), "", "first state: status line");
    CheckText(Text(ButtonControl(window, Button::FindDevice)), CaptionOf(Button::FindDevice),
              "\"Find Device\" caption");

    Click(window, Button::FindDevice);
    Check(WaitFor(
              [&] {
                  return ButtonsAre(window, {Button::FlashDevice, Button::AbortFlash});
              },
              kStepTimeout),
          "ready state: \"Flash Device\" and \"Abort Flash\" shown");
    CheckText(Label(window, kDeviceNameId), kDeviceName, "ready state: device name");
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test; the versions after the prefix vary and are only printed.
    Check(Label(window, kStatusTextId).rfind(kFirmwarePrefix, 0) == 0,
          "ready state: status line shows the firmware versions: " + Label(window, kStatusTextId));

    Click(window, Button::FlashDevice);
    const bool completed = WaitFor(
        [&] {
            // A message box ends the wait as well, so a failed flash is reported at once instead
            // of after the full timeout. The next check then tells the two endings apart.
            return Label(window, kStatusTextId) == kFlashCompleteText || updater.Box() != nullptr;
        },
        kStepTimeout);
    Check(completed && updater.Box() == nullptr, "the flash ends without a message box");
    CheckText(Label(window, kStatusTextId), kFlashCompleteText, "complete state: status line");
    Check(ButtonsAre(window, {Button::Ok}), "complete state: only \"Ok!\" shown");
    Check(!Shown(GetDlgItem(window, kProgressBarId)), "complete state: no progress bar");
    CheckText(Label(window, kDeviceNameId), kDeviceName, "complete state: device name kept");

    // This driver reads the controls from another process while the program changes them one
    // by one, so it waits for the whole state before it checks its parts.
    Click(window, Button::Ok);
    Check(WaitFor(
              [&] {
                  return ButtonsAre(window, {Button::FindDevice}) &&
                         Label(window, kDeviceNameId).empty() &&
                         Label(window, kStatusTextId).empty();
              },
              kStepTimeout),
          "\"Ok!\" returns to the first state");
    // After a timeout above, these two lines show which label still has text.
    CheckText(Label(window, kDeviceNameId), "", "first state again: device name");
    CheckText(Label(window, kStatusTextId), "", "first state again: status line");

    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    Check(updater.WaitForExit(kStepTimeout, &code) && code == 0,
          "closing the window ends the program with code 0");
}

// The flashing state, long enough to look at on the demo's board at the wire's pace: no button, the
// progress bar rising, and a close request refused while it lasts and carried out after it.
void Flashing(const std::wstring& program) {
    Program updater(program);
    HWND window = nullptr;
    Check(WaitFor([&] { return (window = updater.Window()) != nullptr; }, kStartTimeout),
          "the window appears");
    if (window == nullptr) {
        return;
    }
    Click(window, Button::FindDevice);
    Check(WaitFor([&] { return Shown(ButtonControl(window, Button::FlashDevice)); }, kStepTimeout),
          "ready state");
    Click(window, Button::FlashDevice);
    // The handle is taken once and stays good while the bar is hidden and shown, since hiding does
    // not destroy a control.
    HWND bar = GetDlgItem(window, kProgressBarId);
    // SendMessageW waits for the updater's own thread to answer, so each reading also needs the
    // program to handle messages while it flashes. The message carries no pointers, so it works
    // across processes.
    auto position = [&] { return SendMessageW(bar, PBM_GETPOS, 0, 0); };
    Check(WaitFor([&] { return Shown(bar) && position() >= 2; }, kStepTimeout),
          "flashing state: the progress bar shown and rising");
    CheckText(Label(window, kStatusTextId), kFlashingText, "flashing state: status line");
    Check(ButtonsAre(window, {}), "flashing state: no button shown");
    // Read before the close is posted, so that the later comparison needs progress beyond this
    // point: with 2 here, the bar has to reach at least 3.
    const auto before = position();
    PostMessageW(window, WM_CLOSE, 0, 0);
    Check(WaitFor([&] { return position() > before; }, kStepTimeout) && updater.Running() &&
              IsWindowVisible(window),
          "the close request while flashing is refused and the flash goes on");
    // The refused close is remembered: the window closes by itself once the flash has ended.
    DWORD code = 1;
    // No further close is posted here, so the exit can only come from the request made during the
    // flash.
    Check(updater.WaitForExit(kStepTimeout, &code) && code == 0,
          "the close asked for while flashing ends the program once the flash is over");
}

// With no adapter library beside it: the "USB Error!" box after the window has gone.
void NoAdapter(const std::wstring& program) {
    Program updater(program);
    HWND box = nullptr;
    Check(WaitFor([&] { return (box = updater.Box()) != nullptr; }, kStartTimeout),
          "a message box appears");
    if (box == nullptr) {
        return;
    }
    // Looked up while the box is still open, when a window left behind it would be found.
    Check(updater.Window() == nullptr, "no window is shown");
    CheckText(Text(box), kNoLinkTitle, "box title");
    CheckText(Text(GetDlgItem(box, kBoxTextId)), kNoLinkText, "box text");
    Check(!BoxHasIcon(box), "plain box: no icon");
    Check(!BoxIsSystemModal(box), "plain box: not system-modal");
    CloseBox(box);
    DWORD code = 1;
    Check(updater.WaitForExit(kStepTimeout, &code), "the program ends after the box");
}

// A second copy shows the critical box with the application title and ends; the first goes on.
void SecondInstance(const std::wstring& program, std::string_view baseName) {
    Program first(program);
    HWND window = nullptr;
    Check(WaitFor([&] { return (window = first.Window()) != nullptr; }, kStartTimeout),
          "the first copy's window appears");
    // Started only after the first copy's window is up; started together, either of the two could
    // turn out to be the one that is refused.
    Program second(program);
    HWND box = nullptr;
    Check(WaitFor([&] { return (box = second.Box()) != nullptr; }, kStartTimeout),
          "the second copy shows a message box");
    if (box != nullptr) {
        CheckText(Text(box), kApplicationTitle, "box title");
        CheckText(Text(GetDlgItem(box, kBoxTextId)),
                  std::string(baseName) + std::string(kAlreadyRunningSuffix), "box text");
        Check(BoxHasIcon(box), "critical box: stop icon");
        Check(BoxIsSystemModal(box), "critical box: system-modal (topmost)");
        Check(second.Window() == nullptr, "the second copy shows no window");
        CloseBox(box);
    }
    DWORD code = 1;
    Check(second.WaitForExit(kStepTimeout, &code), "the second copy ends");
    // Checked after the second copy has ended, so that its exit is covered as well as its start.
    Check(first.Running() && window != nullptr && IsWindowVisible(window),
          "the first copy goes on");
    PostMessageW(window, WM_CLOSE, 0, 0);
    Check(first.WaitForExit(kStepTimeout, &code) && code == 0, "the first copy closes");
}

// The screen's pixels under `window` (its frame included) as a 24-bit .bmp file.
bool SavePicture(HWND window, const std::wstring& path) {
    RECT area{};
    GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // Rows are padded to a multiple of 4 bytes: a width of 101 needs 303 bytes, and (303 + 3) & ~3
    // gives 304.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as .bmp files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    // GDI may queue drawing calls; the copy has to be finished before the bits are read directly
    // through the pointer.
    GdiFlush();
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // Headers of 14 and 40 bytes put the pixels at offset 54. A picture of 101 x 50 has 304 * 50 =
    // 15,200 bytes of pixels and makes a file of 15,254.
    header.bfSize = header.bfOffBits + static_cast<DWORD>(stride * height);
    bool saved = false;
    if (FILE* file = _wfopen(path.c_str(), L"wb")) {
        saved = std::fwrite(&header, sizeof(header), 1, file) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, file) == 1 &&
                std::fwrite(bits, static_cast<std::size_t>(stride) * height, 1, file) == 1;
        // The close comes first in the condition so that it runs even after a failed write. Its
        // own result counts too, because buffered data may reach the disk only here.
        saved = std::fclose(file) == 0 && saved;
    }
    // The bitmap has to leave the device context before it can be deleted. The screen's context
    // was borrowed with GetDC and is released, while the memory context was created and is
    // deleted.
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

// The folder has to exist already, as opening the file does not create it. A picture of the same
// name is overwritten.
void Picture(HWND window, const std::wstring& folder, const wchar_t* name) {
    // Time to repaint after the last change.
    std::this_thread::sleep_for(700ms);
    const std::wstring path = folder + L"\\" + name + L".bmp";
    Check(SavePicture(window, path), "picture saved");
}

// The window in each of its states, and the second copy's box, as pictures in `folder`.
void Pictures(const std::wstring& program, const std::wstring& folder) {
    Program updater(program);
    HWND window = nullptr;
    Check(WaitFor([&] { return (window = updater.Window()) != nullptr; }, kStartTimeout),
          "the window appears");
    if (window == nullptr) {
        return;
    }
    Picture(window, folder, L"windows-first");
    {
        // The inner block ends this copy before the first one goes on, so its box cannot lie over
        // the later pictures.
        Program second(program);
        HWND box = nullptr;
        Check(WaitFor([&] { return (box = second.Box()) != nullptr; }, kStartTimeout),
              "the second copy shows its box");
        if (box != nullptr) {
            Picture(box, folder, L"windows-already-running");
            CloseBox(box);
        }
        DWORD code = 0;
        second.WaitForExit(kStepTimeout, &code);
    }
    Click(window, Button::FindDevice);
    Check(WaitFor([&] { return Shown(ButtonControl(window, Button::FlashDevice)); }, kStepTimeout),
          "ready state");
    Picture(window, folder, L"windows-ready");
    Click(window, Button::FlashDevice);
    HWND bar = GetDlgItem(window, kProgressBarId);
    Check(WaitFor(
              [&] {
                  const auto value = SendMessageW(bar, PBM_GETPOS, 0, 0);
                  const auto maximum = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
                  // At least 40 % in whole numbers: with a maximum of 63 the first value to pass
                  // is 26, as 260 >= 252 while 250 is not. The test for a positive maximum is
                  // needed because 0 >= 0 would pass before a range is set.
                  return Shown(bar) && maximum > 0 && value * 10 >= maximum * 4;
              },
              kStepTimeout),
          "flashing state, 40 % done");
    Picture(window, folder, L"windows-flashing");
    Check(WaitFor([&] { return Label(window, kStatusTextId) == kFlashCompleteText; }, kStepTimeout),
          "complete state");
    Picture(window, folder, L"windows-complete");
    Click(window, Button::Ok);
    // The remaining waits only keep the steps in order; a timeout here adds no failure.
    WaitFor([&] { return Shown(ButtonControl(window, Button::FindDevice)); }, kStepTimeout);
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    updater.WaitForExit(kStepTimeout, &code);
}

// Only Wine's ntdll exports this function, so on Windows the variable plays no part. With no
// buffer the second call returns the size needed, ending zero included, and 0 when the variable is
// not set.
bool NoDisplayUnderWine() {
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

std::wstring Widen(const char* text) {
    wchar_t buffer[1024] = {};
    // The length of -1 makes the conversion run up to and including the ending zero, so the buffer
    // can be returned as a string.
    MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The pictures scenario needs exactly four arguments, counting the program's name, and the
    // others must not have four: "pictures P" and "flash P X" both get the usage text. The count
    // is tested first, so argv[1] is read only when it exists.
    if (argc < 3 || (std::string_view(argv[1]) == "pictures") != (argc == 4)) {
        std::fprintf(stderr,
                     "usage: korvo-window-driver flash|flashing|no-adapter|second-instance "
                     "PROGRAM.exe\n"
                     "       korvo-window-driver pictures PROGRAM.exe FOLDER\n");
        return 2;
    }
    if (NoDisplayUnderWine()) {
        std::printf("skipped: no X display for Wine\n");
        return kSkipped;
    }
    const std::string_view scenario = argv[1];
    const std::wstring program = Widen(argv[2]);
    std::string baseName = argv[2];
    // Drops the folder part, so "out/updater.exe" becomes "updater.exe". Without a separator the
    // search returns npos, and npos + 1 wraps to 0, so nothing is erased.
    baseName.erase(0, baseName.find_last_of("/\\") + 1);
    baseName.erase(baseName.find_last_of('.'));

    if (scenario == "flash") {
        WholeFlash(program);
    } else if (scenario == "flashing") {
        Flashing(program);
    } else if (scenario == "no-adapter") {
        NoAdapter(program);
    } else if (scenario == "second-instance") {
        SecondInstance(program, baseName);
    } else if (scenario == "pictures") {
        Pictures(program, Widen(argv[3]));
    } else {
        std::fprintf(stderr, "unknown scenario\n");
        return 2;
    }
    // The count is reduced to 0 or 1, since returned as it is, 77 failures would read as a skipped
    // run.
    return g_failures == 0 ? 0 : 1;
}
