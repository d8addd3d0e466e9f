// The board's flash as the update sees it, and how the firmware image maps onto it: the flash is
// written in blocks of 2048 bytes, every device address holds two bytes, and the image holds the
// whole flash after an 8-byte header, block by block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo {

inline constexpr std::size_t kBlockBytes = 2048;
inline constexpr std::uint32_t kBytesPerAddress = 2;
inline constexpr std::uint32_t kAddressesPerBlock = kBlockBytes / kBytesPerAddress;  // 1024
inline constexpr std::size_t kFlashBytes = 128 * 1024;
inline constexpr std::int32_t kAddressLimit =
    static_cast<std::int32_t>(kFlashBytes / kBytesPerAddress);  // 65,536 device addresses
inline constexpr std::uint8_t kErasedByte = 0xFF;  // an erased flash cell reads as all ones

// The update writes image blocks 0 to 62 to device addresses 0 to 64,511; the image's last block
// (63) is never sent.
inline constexpr int kUpdatedBlocks = 63;

inline constexpr std::size_t kImageHeaderBytes = 8;
inline constexpr std::size_t kImagePayloadBytes = kFlashBytes;                      // 131,072
inline constexpr std::size_t kImageBytes = kImageHeaderBytes + kImagePayloadBytes;  // 131,080

// The first device address of block `block`.
constexpr std::int32_t DeviceAddressOfBlock(int block) {
    return block * static_cast<std::int32_t>(kAddressesPerBlock);
}

// The block that holds device address `address`.
constexpr std::uint32_t BlockOfDeviceAddress(std::uint32_t address) {
    return address / kAddressesPerBlock;
}

// Where in the image block `block` starts.
constexpr std::int32_t ImageOffsetOfBlock(int block) {
    return static_cast<std::int32_t>(kImageHeaderBytes +
                                     static_cast<std::size_t>(block) * kBlockBytes);
}

// Where in the flash the two bytes of device address `address` start.
constexpr std::size_t FlashOffsetOfAddress(std::uint32_t address) {
    return std::size_t{address} * kBytesPerAddress;
}

// Where in the image the byte for flash offset `flashOffset` is.
constexpr std::size_t ImageOffsetOfFlashByte(std::size_t flashOffset) {
    return kImageHeaderBytes + flashOffset;
}

static_assert(kFlashBytes % kBlockBytes == 0);
static_assert(ImageOffsetOfBlock(1) == 2056 && DeviceAddressOfBlock(1) == 1024);

}  // namespace korvo
