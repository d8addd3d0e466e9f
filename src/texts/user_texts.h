// Every text the user sees, exact to the blank: the window's title, captions and boxes, the
// device check's and the flash's status lines and boxes, and the progress bar's words. A
// translation would replace this header.
#pragma once

#include <array>
#include <string_view>

namespace korvo {

// --- The window.
inline constexpr std::string_view kApplicationTitle = "Korvo Firmware Updater";
inline constexpr std::string_view kWindowTitlePrefix = "Korvo Firmware Updater v";

// The buttons' captions, in the order of the Button enumeration (runtime/window_services.h).
inline constexpr std::array<std::string_view, 4> kButtonCaptions{"Find Device", "Flash Device",
                                                                 "Abort Flash", "Ok!"};
inline constexpr std::string_view kProgressToolTip =
    "This bar shows the current progress of an operation.";

// The progress bar's text: "42 %", or "42 %  ·  0:12 left" once the time left is known.
inline constexpr std::string_view kPercentSuffix = " %";
inline constexpr std::string_view kTimeLeftSeparator = "  \u00B7  ";
// The phrase after the minutes and seconds left: "0:12 left".
inline constexpr std::string_view kTimeLeftSuffix = " left";

// Start-up.
inline constexpr std::string_view kAlreadyRunningSuffix = " already running! ";
inline constexpr std::string_view kNoLinkText = "Serial Link interface not found!";
inline constexpr std::string_view kNoLinkTitle = "USB Error!";
inline constexpr std::string_view kNotInUpdateModeText = "Korvo not in update mode! ";

// The complete state.
inline constexpr std::string_view kFlashCompleteText = "Flash Complete!";

// --- The device check.
inline constexpr std::string_view kDeviceName = "Korvo";
inline constexpr std::string_view kConnectionFailureText = "USB Connection Failure!";
inline constexpr std::string_view kConnectionFailureTitle = "USB Error";
inline constexpr std::string_view kNotSupportedText =
    "Device not currently supported for upgrading!";
inline constexpr std::string_view kNotSupportedTitle = "Device not supported!";
inline constexpr std::string_view kFirmwarePrefix = "Firmware: v";
inline constexpr std::string_view kUpgradingToInfix = "  -  Upgrading to: v";

// --- The flash sequence.
inline constexpr std::string_view kFlashingText = "Flashing device...";
inline constexpr std::string_view kWriteFailureTitle = "Write Failure!";
inline constexpr std::string_view kVerifyFailureTitle = "Verify Failure!";
inline constexpr std::string_view kWriteFailureText =
    "Device write error! Data is corrupted!  Re-try update!";
inline constexpr std::string_view kVerifyFailureText =
    "Device verify error!  Data is corrupted!  Re-try update!";
inline constexpr std::string_view kFinalWriteFailureText =
    "Step 3 - Device write error!  Data is corrupted!  ** DO NOT POWER OFF BOARD!! **  Re-try "
    "update!";
inline constexpr std::string_view kFinalVerifyFailureText =
    "Device verify error!  Data is corrupted!  ** DO NOT POWER OFF BOARD!! **  Re-try update!";

}  // namespace korvo
