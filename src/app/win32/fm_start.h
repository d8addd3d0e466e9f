// The Windows window fmStart: its controls at their design places converted at the monitor's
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

#include "app/messages.h"

namespace korvo::win32 {

class FmStart {
public:
    static constexpr int kButtonCount = static_cast<int>(kButtonCaptions.size());

    // Makes the window, hidden. `buttonClick` gets the index of the clicked button of the Button
    // array; `closeRequest` answers a close request: true lets the window close, false keeps it.
    FmStart(std::function<void(int)> buttonClick, std::function<bool()> closeRequest);
    ~FmStart();
    FmStart(const FmStart&) = delete;
    FmStart& operator=(const FmStart&) = delete;

    HWND handle() const { return m_window; }
    HWND control(int id) const;
    HWND button(int index) const { return m_buttons.at(static_cast<std::size_t>(index)); }
    HWND progressBar() const { return m_progressBar; }

    // Shows the window with its frame centred on its monitor's work area.
    void ShowCentred();
    // Hides the window for good: it no longer takes input.
    void Hide();

    void SetProgressRange(int maximum);
    void SetProgressValue(int value);
    // The bar's text: its percentage, then `timeLeft` when that is not empty.
    void SetProgressTimeLeft(std::string_view timeLeft);

    // The bar's text for `value` of `maximum` and `timeLeft` (may be empty), e.g. "42 %" or
    // "42 %  ·  0:12 left".
    static std::wstring ProgressText(int value, int maximum, std::string_view timeLeft);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ProgressBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR subclassId, DWORD_PTR data);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void LayOut(UINT dpi);
    void PaintPicture(const DRAWITEMSTRUCT& item) const;
    void PaintProgressText(HDC dc, const RECT& client) const;

    std::function<void(int)> m_buttonClick;
    std::function<bool()> m_closeRequest;
    HWND m_window = nullptr;
    HWND m_picture = nullptr;
    HWND m_deviceName = nullptr;
    HWND m_statusText = nullptr;
    HWND m_progressBar = nullptr;
    HWND m_toolTip = nullptr;
    std::array<HWND, kButtonCount> m_buttons{};
    HFONT m_font = nullptr;
    HBITMAP m_boardPicture = nullptr;
    UINT m_dpi = 96;
    int m_progressMax = 100;
    int m_progressValue = 0;
    std::string m_timeLeft;
    std::wstring m_toolTipText;  // the tool tip keeps a pointer to its text
};

}  // namespace korvo::win32
