// The main window's design: its client size, its controls' places in twips and their tab order,
// shared by the Qt and the Win32 windows, which convert the places to pixels at the screen's
// density and make the controls in the tab order.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "runtime/window_services.h"
#include "texts/user_texts.h"

namespace korvo {

// A twip is 1/1440 inch: 15 to a pixel at 96 dots per inch.
inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kDesignDotsPerInch = 96;

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kClientWidthTwips = 5040;
inline constexpr int kClientHeightTwips = 4095;

// The window's controls. The first four are the buttons, in the order of Button.
enum class Control {
    FindDeviceButton,
    FlashDeviceButton,
    AbortFlashButton,
    OkButton,
    BoardPicture,
    ProgressBar,
    DeviceName,
    StatusText,
};
inline constexpr std::size_t kControlCount = 8;

// The order in which the controls are made, which is the order the Tab key goes through them.
inline constexpr std::array<Control, kControlCount> kTabOrder{
    Control::OkButton,         Control::AbortFlashButton, Control::BoardPicture,
    Control::FindDeviceButton, Control::ProgressBar,      Control::FlashDeviceButton,
    Control::DeviceName,       Control::StatusText,
};

constexpr Control ControlOf(Button button) {
    return static_cast<Control>(button);
}

static_assert(ControlOf(Button::FindDevice) == Control::FindDeviceButton &&
              ControlOf(Button::FlashDevice) == Control::FlashDeviceButton &&
              ControlOf(Button::AbortFlash) == Control::AbortFlashButton &&
              ControlOf(Button::Ok) == Control::OkButton);

// The button a control is, or none.
constexpr std::optional<Button> ButtonOf(Control control) {
    if (static_cast<std::size_t>(control) < kButtonCount) {
        return static_cast<Button>(control);
    }
    return std::nullopt;
}

constexpr std::string_view CaptionOf(Button button) {
    return kButtonCaptions[static_cast<std::size_t>(button)];
}

constexpr TwipsRect PlaceOf(Control control) {
    switch (control) {
        case Control::FindDeviceButton:
            return {1613, 3240, 1815, 495};
        case Control::FlashDeviceButton:
            return {773, 3240, 1455, 495};
        case Control::AbortFlashButton:
            return {2813, 3240, 1455, 495};
        case Control::OkButton:
            return {1980, 3240, 1080, 495};
        case Control::BoardPicture:
            return {1320, 360, 2400, 1935};
        case Control::ProgressBar:
            return {1260, 3270, 2535, 435};
        case Control::DeviceName:
            return {540, 2400, 3975, 255};
        case Control::StatusText:
            return {525, 2760, 3975, 255};
    }
    return {};
}

// The control's name, for finding it from outside (tests, a screen reader's object name).
constexpr std::string_view NameOf(Control control) {
    switch (control) {
        case Control::FindDeviceButton:
            return "FindDeviceButton";
        case Control::FlashDeviceButton:
            return "FlashDeviceButton";
        case Control::AbortFlashButton:
            return "AbortFlashButton";
        case Control::OkButton:
            return "OkButton";
        case Control::BoardPicture:
            return "BoardPicture";
        case Control::ProgressBar:
            return "ProgressBar";
        case Control::DeviceName:
            return "DeviceName";
        case Control::StatusText:
            return "StatusText";
    }
    return {};
}

inline constexpr int kProgressDefaultMax = 100;

// Twips to pixels at `dotsPerInch`, to the nearest pixel.
inline int TwipsToPixels(int twips, int dotsPerInch) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dotsPerInch / kTwipsPerInch));
}

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Each edge is rounded from its own place, so neighbouring controls keep their gaps.
inline PixelRect ToPixels(const TwipsRect& r, int dotsPerInch) {
    const int left = TwipsToPixels(r.left, dotsPerInch);
    const int top = TwipsToPixels(r.top, dotsPerInch);
    const int right = TwipsToPixels(r.left + r.width, dotsPerInch);
    const int bottom = TwipsToPixels(r.top + r.height, dotsPerInch);
    return PixelRect{left, top, right - left, bottom - top};
}

}  // namespace korvo
