// The D2XX library's calls as this program uses them: the C types of the twelve functions it
// needs, of the two that list devices and of the three that korvo-flash doctor reads, their
// exported names, and the library's file name on each platform.
#pragma once

#include <cstdint>

// The library's exported functions use the stdcall convention on 32-bit Windows and the plain C
// convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define KORVO_D2XX_CALL __stdcall
#else
#define KORVO_D2XX_CALL
#endif

namespace korvo::d2xx {

// The library's own types. Its status and its ULONG arguments are the C `unsigned long`: 32 bits
// on Windows, 64 bits on 64-bit Linux and macOS. DWORD is 32 bits everywhere.
using Handle = void*;
using Status = unsigned long;
using Ulong = unsigned long;
using Dword = std::uint32_t;
using Ushort = unsigned short;
using Uchar = unsigned char;

extern "C" {
using OpenExFn = Status(KORVO_D2XX_CALL*)(void* arg, Dword flags, Handle* handle);
using SetBaudRateFn = Status(KORVO_D2XX_CALL*)(Handle handle, Ulong baudRate);
using SetFlowControlFn = Status(KORVO_D2XX_CALL*)(Handle handle, Ushort flowControl, Uchar xon,
                                                  Uchar xoff);
using SetLatencyTimerFn = Status(KORVO_D2XX_CALL*)(Handle handle, Uchar milliseconds);
using SetUsbParametersFn = Status(KORVO_D2XX_CALL*)(Handle handle, Ulong inTransferSize,
                                                    Ulong outTransferSize);
using SetDataCharacteristicsFn = Status(KORVO_D2XX_CALL*)(Handle handle, Uchar wordLength,
                                                          Uchar stopBits, Uchar parity);
using SetCharsFn = Status(KORVO_D2XX_CALL*)(Handle handle, Uchar eventChar, Uchar eventEnabled,
                                            Uchar errorChar, Uchar errorEnabled);
using SetTimeoutsFn = Status(KORVO_D2XX_CALL*)(Handle handle, Ulong readTimeout,
                                               Ulong writeTimeout);
using PurgeFn = Status(KORVO_D2XX_CALL*)(Handle handle, Ulong mask);
using WriteFn = Status(KORVO_D2XX_CALL*)(Handle handle, void* buffer, Dword bytesToWrite,
                                         Dword* bytesWritten);
using ReadFn = Status(KORVO_D2XX_CALL*)(Handle handle, void* buffer, Dword bytesToRead,
                                        Dword* bytesReturned);
using CloseFn = Status(KORVO_D2XX_CALL*)(Handle handle);
// The device list: taken by the first, read entry by entry by the second, whose serial number
// and description buffers hold kSerialNumberBytes and kDescriptionBytes.
using CreateDeviceInfoListFn = Status(KORVO_D2XX_CALL*)(Dword* numDevices);
using GetDeviceInfoDetailFn = Status(KORVO_D2XX_CALL*)(Dword index, Dword* flags, Dword* type,
                                                       Dword* id, Dword* locationId,
                                                       char* serialNumber, char* description,
                                                       Handle* handle);
// What korvo-flash doctor reads: the library's version (the build in the lowest byte, then the
// minor and the major version: 0x00030115 is "3.01.15"); an open adapter's COM port (Windows'
// library only; LONG, 32 bits there; -1 when the adapter has none) and its latency timer.
using GetLibraryVersionFn = Status(KORVO_D2XX_CALL*)(Dword* version);
using GetComPortNumberFn = Status(KORVO_D2XX_CALL*)(Handle handle, std::int32_t* comPortNumber);
using GetLatencyTimerFn = Status(KORVO_D2XX_CALL*)(Handle handle, Uchar* milliseconds);
}

inline constexpr unsigned kSerialNumberBytes = 16;
inline constexpr unsigned kDescriptionBytes = 64;

// The library's file, found through the system's usual search for shared libraries.
#if defined(_WIN32)
inline constexpr const char* kLibraryName = "FTD2XX.DLL";
#elif defined(__APPLE__)
inline constexpr const char* kLibraryName = "libftd2xx.dylib";
#else
inline constexpr const char* kLibraryName = "libftd2xx.so";
#endif

// The exported names, as the library spells them.
inline constexpr const char* kOpenExName = "FT_OpenEx";
inline constexpr const char* kSetBaudRateName = "FT_SetBaudRate";
inline constexpr const char* kSetFlowControlName = "FT_SetFlowControl";
inline constexpr const char* kSetLatencyTimerName = "FT_SetLatencyTimer";
inline constexpr const char* kSetUsbParametersName = "FT_SetUSBParameters";
inline constexpr const char* kSetDataCharacteristicsName = "FT_SetDataCharacteristics";
inline constexpr const char* kSetCharsName = "FT_SetChars";
inline constexpr const char* kSetTimeoutsName = "FT_SetTimeouts";
inline constexpr const char* kPurgeName = "FT_Purge";
inline constexpr const char* kWriteName = "FT_Write";
inline constexpr const char* kReadName = "FT_Read";
inline constexpr const char* kCloseName = "FT_Close";
inline constexpr const char* kCreateDeviceInfoListName = "FT_CreateDeviceInfoList";
inline constexpr const char* kGetDeviceInfoDetailName = "FT_GetDeviceInfoDetail";
inline constexpr const char* kGetLibraryVersionName = "FT_GetLibraryVersion";
inline constexpr const char* kGetComPortNumberName = "FT_GetComPortNumber";
inline constexpr const char* kGetLatencyTimerName = "FT_GetLatencyTimer";

}  // namespace korvo::d2xx
