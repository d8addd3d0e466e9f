// The texts the window's own logic shows: window title, button captions, start-up boxes and the
// complete state, exact to the blank. The device check and the flash show theirs (update_texts.h).
#pragma once

#include <array>
#include <string_view>

namespace korvo {

inline constexpr std::string_view kApplicationTitle = "Korvo Firmware Updater";
inline constexpr std::string_view kWindowTitlePrefix = "Korvo Firmware Updater v";

// Captions of the Button array, by index.
inline constexpr std::array<std::string_view, 4> kButtonCaptions{"Find Device", "Flash Device",
                                                                 "Abort Flash", "Ok!"};
inline constexpr std::string_view kProgressToolTip =
    "This bar shows the current progress of an operation.";

// Start-up.
inline constexpr std::string_view kAlreadyRunningSuffix = " already running! ";
inline constexpr std::string_view kNoLinkText = "Serial Link interface not found!";
inline constexpr std::string_view kNoLinkTitle = "USB Error!";
inline constexpr std::string_view kNotInUpdateModeText = "Korvo not in update mode! ";

// The complete state.
inline constexpr std::string_view kFlashCompleteText = "Flash Complete!";

}  // namespace korvo
