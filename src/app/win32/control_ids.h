// The Windows window's class name and its controls' ids: what a test driver uses to find them.
#pragma once

#include "app/win32/resource_ids.h"
#include "app/window_layout.h"

namespace korvo::win32 {

inline constexpr wchar_t kWindowClassName[] = L"KorvoMainWindow";

// Each control's id: kFirstControlId plus its place in Control.
inline constexpr int kFirstControlId = 100;
constexpr int ControlId(Control control) {
    return kFirstControlId + static_cast<int>(control);
}
constexpr int ButtonId(Button button) {
    return ControlId(ControlOf(button));
}
inline constexpr int kBoardPictureId = ControlId(Control::BoardPicture);
inline constexpr int kDeviceNameId = ControlId(Control::DeviceName);
inline constexpr int kStatusTextId = ControlId(Control::StatusText);
inline constexpr int kProgressBarId = ControlId(Control::ProgressBar);

// Resource ids in the program file.
inline constexpr int kIconResourceId = KORVO_ICON_RESOURCE;
inline constexpr int kBoardPictureResourceId = KORVO_BOARD_PICTURE_RESOURCE;

}  // namespace korvo::win32
