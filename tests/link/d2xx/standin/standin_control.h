// The stand-in D2XX library's test controls: exported C functions that tests find with dlsym,
// and the environment variables it reads when it is first called.
#pragma once

// Faults and options, comma-separated; read from this variable at the library's first call, or
// set with korvo_standin_configure:
//   high-handles                  handles are pointer values above 4 GiB (never dereferenced)
//   status=<call>:<n>:<value>     the n-th call of that name (n = * for every one) returns
//                                 `value`, which may exceed 32 bits, and does nothing else
//   read-claims=<n>:<count>       the n-th FT_Read reports `count` bytes, whatever it delivered
//   devices=<n>                   n adapters (1 to 8), each with a board of its own, serial
//                                 numbers KORVO001, KORVO002, ... and location ids 0x1011,
//                                 0x1021, ...; put it first, so that the options after it reach
//                                 every board
//   descriptions=<a>|<b>          the USB descriptions the adapters answer to
//   plugged=<n>:<from>:<until>    adapter n (from 1) is listed and opens only from <from> ms
//                                 after the library's first call until <until> ms (0: for
//                                 good); put it after devices=
//   latency=<ms>                  every adapter's latency timer until set (16 otherwise)
inline constexpr const char* kStandInFaultsVariable = "KORVO_STANDIN_FAULTS";
// When set, FT_Close writes the board's whole flash to this file; with several adapters, to this
// name followed by "." and the board's serial number.
inline constexpr const char* kStandInFlashOutVariable = "KORVO_STANDIN_FLASH_OUT";

extern "C" {
// Starts over with a fresh board and the given faults; returns 0 when `faults` parsed.
using KorvoStandInConfigureFn = int (*)(const char* faults);
// Copies up to `size` bytes of the board's flash to `out`; returns the number copied.
using KorvoStandInCopyFlashFn = unsigned long (*)(unsigned char* out, unsigned long size);
// The same for the board of adapter `device` (from 0); 0 when there is no such adapter.
using KorvoStandInCopyDeviceFlashFn = unsigned long (*)(int device, unsigned char* out,
                                                        unsigned long size);
// The pointer that the last successful open handed out.
using KorvoStandInLastHandleFn = void* (*)();
// The numeric arguments after the handle of the n-th call named `call` (n from 1), as the first
// adapter's board received them; returns how many there were, or -1 when there was no such call.
using KorvoStandInCallArgsFn = int (*)(const char* call, int occurrence, unsigned long* args,
                                       int maxArgs);
// Calls made with a handle the library had not handed out, or had closed.
using KorvoStandInForeignHandleCallsFn = int (*)();
}

inline constexpr const char* kStandInConfigureName = "korvo_standin_configure";
inline constexpr const char* kStandInCopyFlashName = "korvo_standin_copy_flash";
inline constexpr const char* kStandInCopyDeviceFlashName = "korvo_standin_copy_device_flash";
inline constexpr const char* kStandInLastHandleName = "korvo_standin_last_handle";
inline constexpr const char* kStandInCallArgsName = "korvo_standin_call_args";
inline constexpr const char* kStandInForeignHandleCallsName = "korvo_standin_foreign_handle_calls";
