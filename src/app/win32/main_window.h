// The main window on Windows: its controls at their design places converted at the monitor's
// density, in their tab order, its icon, the board's picture and the progress bar's text. It holds
// no logic: it hands button clicks and close requests to the callbacks it was given.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/window_layout.h"
#include "runtime/window_services.h"

namespace korvo::win32 {

class MainWindow {
public:
    // Makes the window, hidden. `buttonClicked` gets the clicked button; `closeRequested`
    // answers a close request: true lets the window close, false keeps it.
    MainWindow(std::function<void(Button)> buttonClicked, std::function<bool()> closeRequested);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return m_window; }
    HWND control(Control control) const;
    HWND button(Button button) const { return m_buttons.at(static_cast<std::size_t>(button)); }
    HWND progressBar() const { return m_progressBar; }

    // Shows the window with its frame centred on its monitor's work area.
    void ShowCentred();
    // Hides the window for good: it no longer takes input.
    void Hide();

    void SetProgressRange(int maximum);
    void SetProgressValue(int value);
    // The text painted on the progress bar.
    void SetProgressText(std::string_view text);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ProgressBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR subclassId, DWORD_PTR data);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND CreateControl(Control control);
    void LayOut(UINT dpi);
    void PaintBoardPicture(const DRAWITEMSTRUCT& item) const;
    void PaintProgressText(HDC dc, const RECT& client) const;

    std::function<void(Button)> m_buttonClicked;
    std::function<bool()> m_closeRequested;
    HWND m_window = nullptr;
    HWND m_boardPicture = nullptr;
    HWND m_deviceName = nullptr;
    HWND m_statusText = nullptr;
    HWND m_progressBar = nullptr;
    HWND m_toolTip = nullptr;
    std::array<HWND, kButtonCount> m_buttons{};
    HFONT m_font = nullptr;
    HBITMAP m_boardBitmap = nullptr;
    UINT m_dpi = 96;
    std::wstring m_progressText;
    std::wstring m_toolTipText;  // the tool tip keeps a pointer to its text
};

}  // namespace korvo::win32
