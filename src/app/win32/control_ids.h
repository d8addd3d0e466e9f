// The Windows window's class name and its controls' ids: what a test driver uses to find them.
#pragma once

#include "app/win32/resource_ids.h"

namespace korvo::win32 {

inline constexpr wchar_t kWindowClassName[] = L"KorvoFmStart";

// Control ids: the Button array at kButtonIdBase + index.
inline constexpr int kPicture1Id = 10;
inline constexpr int kDeviceNameId = 11;
inline constexpr int kStatusTextId = 12;
inline constexpr int kProgressBarId = 13;
inline constexpr int kButtonIdBase = 100;

// Resource ids in the program file.
inline constexpr int kIconResourceId = KORVO_ICON_RESOURCE;
inline constexpr int kBoardPictureResourceId = KORVO_BOARD_PICTURE_RESOURCE;

}  // namespace korvo::win32
