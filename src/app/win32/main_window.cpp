// The main window on Windows: builds its controls at their design places (twips at the monitor's
// density) in their tab order, shows its icon, the board's picture and the progress bar's text,
// and passes clicks and close requests on.
#include "app/win32/main_window.h"

#include <commctrl.h>

#include <utility>

#include "app/progress_text.h"
#include "app/win32/control_ids.h"
#include "app/win32/wide_text.h"
#include "texts/user_texts.h"

namespace korvo::win32 {
namespace {

// A fixed single border with a title, a system menu and a minimize box; no maximize box, no
// sizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = 0;

// A subclass is known by its procedure together with this id, so the destructor's removal must
// pass the same pair that CreateControls installed.
constexpr UINT_PTR kProgressSubclassId = 1;

HINSTANCE ThisModule() {
    return GetModuleHandleW(nullptr);
}

// Registers the class once per process. A further window finds the class already there and keeps
// it, since a second registration under the same name would fail.
void RegisterWindowClass(WNDPROC windowProc) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(ThisModule(), kWindowClassName, &existing)) {
        return;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour used as a class brush is passed as its index plus one, so that index 0 is
    // not mistaken for a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClassName;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(ThisModule(), MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(ThisModule(), MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    RegisterClassExW(&windowClass);
}

// Children start with no size and stay so until LayOut places them. The id travels in the menu
// parameter, as Windows expects for child windows, and the text is copied first because a
// string_view need not end in a null.
HWND MakeChild(HWND parent, const wchar_t* className, std::wstring_view text, DWORD style, int id) {
    const std::wstring caption(text);
    return CreateWindowExW(0, className, caption.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(),
                           nullptr);
}

void Place(HWND control, const TwipsRect& place, UINT dpi) {
    const PixelRect p = ToPixels(place, static_cast<int>(dpi));
    MoveWindow(control, p.left, p.top, p.width, p.height, TRUE);
}

// The dialog font (the system's message font) at `dpi`.
HFONT MakeFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // If the density-aware query fails, the plain one is used and the font height is scaled by
    // hand: at one and a half times the design density, a height of -12 becomes -18.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0, dpi)) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), kDesignDotsPerInch);
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

// The callbacks are stored before the window is made because CreateWindowExW already sends
// messages to OnMessage. The window is made without WS_VISIBLE, so it stays hidden until
// ShowCentred.
MainWindow::MainWindow(std::function<void(Button)> buttonClicked,
                       std::function<bool()> closeRequested)
    : m_buttonClicked(std::move(buttonClicked)), m_closeRequested(std::move(closeRequested)) {
    // The progress bar and tool tip classes must be registered before CreateControls asks for
    // them, or their creation would fail.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);
    RegisterWindowClass(&MainWindow::WindowProc);

    // The last argument hands this object to WindowProc, which picks it up in WM_NCCREATE.
    m_window = CreateWindowExW(kWindowExStyle, kWindowClassName, L"", kWindowStyle, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               ThisModule(), this);
    if (m_window == nullptr) {
        return;
    }
    m_boardBitmap = static_cast<HBITMAP>(
        LoadImageW(ThisModule(), MAKEINTRESOURCEW(kBoardPictureResourceId), IMAGE_BITMAP, 0, 0, 0));
    CreateControls();
    // The density belongs to the monitor the window landed on, so it can be read only after
    // creation. LayOut then needs the controls to exist, because it moves them and sets their
    // fonts.
    m_dpi = GetDpiForWindow(m_window);
    LayOut(m_dpi);
}

// Both links back to this object are cut before DestroyWindow, whose messages would otherwise
// reach an object being torn down. The children and the owned tool tip go with the window, and the
// font and bitmap are deleted after the controls that used them.
MainWindow::~MainWindow() {
    if (m_window != nullptr) {
        RemoveWindowSubclass(m_progressBar, &MainWindow::ProgressBarProc, kProgressSubclassId);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
    if (m_boardBitmap != nullptr) {
        DeleteObject(m_boardBitmap);
    }
}

HWND MainWindow::control(Control control) const {
    return GetDlgItem(m_window, ControlId(control));
}

void MainWindow::CreateControls() {
    // Children are made in the tab order: Windows tabs through them in the order they are made.
    for (const Control control : kTabOrder) {
        const HWND made = CreateControl(control);
        // Buttons are stored by their place in Button, not by tab order, so button indexes stay
        // right if the tab order changes.
        if (const auto button = ButtonOf(control)) {
            m_buttons.at(static_cast<std::size_t>(*button)) = made;
        }
    }
    SetProgressText(ProgressText(0, kProgressDefaultMax, {}));

    // The range comes before the position, because the control clamps a position to its current
    // range.
    SendMessageW(m_progressBar, PBM_SETRANGE32, 0, kProgressDefaultMax);
    SendMessageW(m_progressBar, PBM_SETPOS, 0, 0);
    // Windows passes this pointer back to ProgressBarProc with each message, so it must stay valid
    // until the destructor removes the subclass.
    SetWindowSubclass(m_progressBar, &MainWindow::ProgressBarProc, kProgressSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));

    m_toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                m_window, nullptr, ThisModule(), nullptr);
    m_toolTipText = Widen(kProgressToolTip);
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // These flags say that uId is a window handle and let the tool tip watch the bar's mouse
    // messages itself, so OnMessage need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(m_progressBar);
    tool.lpszText = m_toolTipText.data();
    SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Makes one control and, for those that are not buttons, also keeps its handle in a member. The
// default branch dereferences ButtonOf, so a new control that is not a button needs its own case.
HWND MainWindow::CreateControl(Control control) {
    const int id = ControlId(control);
    constexpr DWORD kLabelStyle = SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX;
    switch (control) {
        case Control::BoardPicture:
            return m_boardPicture = MakeChild(m_window, L"STATIC", L"", SS_OWNERDRAW, id);
        case Control::ProgressBar:
            return m_progressBar = MakeChild(m_window, PROGRESS_CLASSW, L"", 0, id);
        case Control::DeviceName:
            return m_deviceName = MakeChild(m_window, L"STATIC", L"", kLabelStyle, id);
        case Control::StatusText:
            return m_statusText = MakeChild(m_window, L"STATIC", L"", kLabelStyle, id);
        default:
            return MakeChild(m_window, L"BUTTON", Widen(CaptionOf(*ButtonOf(control))),
                             WS_TABSTOP | BS_PUSHBUTTON, id);
    }
}

// Runs at construction and again on a density change. Sizes are worked out from the twips each
// time, so rounding does not build up over repeated changes.
void MainWindow::LayOut(UINT dpi) {
    RECT frame{0, 0, TwipsToPixels(kClientWidthTwips, static_cast<int>(dpi)),
               TwipsToPixels(kClientHeightTwips, static_cast<int>(dpi))};
    // Grows the client rectangle by the border and title, which can make left and top negative.
    // The outer width is therefore right minus left: -8 and 408 give 416.
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, dpi);
    SetWindowPos(m_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    for (const Control c : kTabOrder) {
        Place(control(c), PlaceOf(c), dpi);
    }

    // The controls hold the font handle, not a copy, so the new font is handed to them all before
    // the old one is deleted.
    HFONT font = MakeFont(dpi);
    for (HWND child : {m_deviceName, m_statusText, m_progressBar}) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    for (HWND b : m_buttons) {
        SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
    m_font = font;
}

void MainWindow::ShowCentred() {
    HMONITOR monitor = MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    RECT frame{};
    if (GetMonitorInfoW(monitor, &info) && GetWindowRect(m_window, &frame)) {
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        const RECT& work = info.rcWork;
        // Adding the work area's origin keeps this right on a second monitor: a work area from
        // 1920 to 3840 and a frame 400 wide give 1920 + (1920 - 400) / 2 = 2680. If either query
        // fails, the window shows where it is.
        SetWindowPos(m_window, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
}

void MainWindow::Hide() {
    ::ShowWindow(m_window, SW_HIDE);
    // The window still exists after this, so the setters keep working on valid handles.
    EnableWindow(m_window, FALSE);
}

void MainWindow::SetProgressRange(int maximum) {
    SendMessageW(m_progressBar, PBM_SETRANGE32, 0, maximum);
    // The text is painted over the bar, so the whole bar is redrawn, not just the part the control
    // would change.
    InvalidateRect(m_progressBar, nullptr, TRUE);
}

void MainWindow::SetProgressValue(int value) {
    SendMessageW(m_progressBar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    InvalidateRect(m_progressBar, nullptr, TRUE);
}

void MainWindow::SetProgressText(std::string_view text) {
    m_progressText = Widen(text);
    InvalidateRect(m_progressBar, nullptr, TRUE);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The window's object hangs off the window from its first message on.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* made = static_cast<MainWindow*>(create->lpCreateParams);
        // Set here because CreateWindowExW has not returned yet, while OnMessage already needs the
        // handle for DefWindowProcW.
        made->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
    }
    // Null for messages that come before WM_NCCREATE and again once the destructor has cleared it;
    // those get the default handling.
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->OnMessage(message, wParam, lParam);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // Undoes ControlId: id 102 gives 2, and ids below 100 turn negative and are dropped.
            // The cast to Button holds only while the buttons come first in Control, in the same
            // order as in Button.
            const int index = id - kFirstControlId;
            if (HIWORD(wParam) == BN_CLICKED && index >= 0 &&
                index < static_cast<int>(kButtonCount) && m_buttonClicked) {
                m_buttonClicked(static_cast<Button>(index));
            }
            return 0;
        }
        case WM_CLOSE:
            // The window is never destroyed here: the services hide it when it unloads.
            if (m_closeRequested) {
                // The answer is not used here: returning 0 either way keeps DefWindowProcW from
                // destroying the window.
                m_closeRequested();
            }
            return 0;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item != nullptr && item->CtlID == static_cast<UINT>(kBoardPictureId)) {
                PaintBoardPicture(*item);
                return TRUE;
            }
            break;
        }
        case WM_DPICHANGED: {
            // Stored before the window moves, since PaintBoardPicture scales by it. Of the
            // suggested rectangle only the position is taken; LayOut works out the size.
            m_dpi = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(m_window, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            LayOut(m_dpi);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

void MainWindow::PaintBoardPicture(const DRAWITEMSTRUCT& item) const {
    // Filled first, because the picture may not cover the whole control, and without a bitmap this
    // is all that shows.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    if (m_boardBitmap == nullptr) {
        return;
    }
    BITMAP info{};
    GetObjectW(m_boardBitmap, sizeof(info), &info);
    HDC source = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(source, m_boardBitmap);
    // The picture's own size at the design density, from the top left corner.
    const int dpi = static_cast<int>(m_dpi);
    SetStretchBltMode(item.hDC, HALFTONE);
    StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top,
               MulDiv(info.bmWidth, dpi, kDesignDotsPerInch),
               MulDiv(info.bmHeight, dpi, kDesignDotsPerInch), source, 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
    // The bitmap must leave the device context before that is deleted, so that the next paint can
    // select it again and the destructor can delete it.
    SelectObject(source, old);
    DeleteDC(source);
}

void MainWindow::PaintProgressText(HDC dc, const RECT& client) const {
    const std::wstring& text = m_progressText;
    HGDIOBJ old = SelectObject(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT box = client;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

LRESULT CALLBACK MainWindow::ProgressBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR, DWORD_PTR data) {
    const auto* self = reinterpret_cast<const MainWindow*>(data);
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the background as erased. WM_PAINT fills it in the buffer instead, which
            // avoids a flash of bare background.
            return 1;
        case WM_PAINT: {
            // The bar as the control draws it, then its text on top, in one go without flicker.
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(bar, &paint);
            RECT client{};
            GetClientRect(bar, &client);
            HDC buffer = CreateCompatibleDC(dc);
            // Made from the screen's context, because a fresh memory context holds a one-pixel
            // monochrome bitmap and would give a monochrome buffer.
            HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
            HGDIOBJ old = SelectObject(buffer, bitmap);
            FillRect(buffer, &client, GetSysColorBrush(COLOR_BTNFACE));
            // Goes past this procedure to the control's own drawing, aimed at the buffer. The text
            // must come after it, or the bar would cover it.
            DefSubclassProc(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(buffer),
                            PRF_CLIENT | PRF_ERASEBKGND);
            self->PaintProgressText(buffer, client);
            BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
            // A bitmap still selected into a context cannot be deleted, so without this step each
            // repaint would leak one.
            SelectObject(buffer, old);
            DeleteObject(bitmap);
            DeleteDC(buffer);
            EndPaint(bar, &paint);
            return 0;
        }
        default:
            return DefSubclassProc(bar, message, wParam, lParam);
    }
}

}  // namespace korvo::win32
