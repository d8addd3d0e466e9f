// The texts that the device check and the flash sequence show: the status line and their message
// boxes, exact to the blank.
#pragma once

#include <string_view>

namespace korvo {

// Device check.
inline constexpr std::string_view kDeviceName = "Korvo";
inline constexpr std::string_view kConnectionFailureText = "USB Connection Failure!";
inline constexpr std::string_view kConnectionFailureTitle = "USB Error";
inline constexpr std::string_view kNotSupportedText =
    "Device not currently supported for upgrading!";
inline constexpr std::string_view kNotSupportedTitle = "Device not supported!";
inline constexpr std::string_view kFirmwarePrefix = "Firmware: v";
inline constexpr std::string_view kUpgradingToInfix = "  -  Upgrading to: v";

// Flash sequence.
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
