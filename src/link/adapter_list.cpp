// Listing the adapters through FT_CreateDeviceInfoList and FT_GetDeviceInfoDetail.
#include "link/adapter_list.h"

#include <algorithm>
#include <array>

#include "link/serial_link.h"

namespace korvo {

AdapterList ListAdapters(SerialDriver& driver) {
    AdapterList list;
    std::uint32_t count = 0;
    list.status = driver.FT_CreateDeviceInfoList(&count);
    if (list.status != kFtOk) {
        return list;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t flags = 0;
        std::array<char, kFtSerialNumberBytes> serial{};
        std::array<char, kFtDescriptionBytes> description{};
        if (driver.FT_GetDeviceInfoDetail(index, &flags, nullptr, nullptr, nullptr, serial.data(),
                                          description.data(), nullptr) != kFtOk) {
            continue;  // gone since the list was taken
        }
        // A driver that fills the buffers to the brim without a NUL is cut at their end.
        serial.back() = '\0';
        description.back() = '\0';
        AdapterInfo info;
        info.serialNumber = serial.data();
        info.description = description.data();
        const bool ours =
            std::find(std::begin(kAdapterDescriptions), std::end(kAdapterDescriptions),
                      info.description) != std::end(kAdapterDescriptions);
        if (!ours || driver.GetDevicePlace(index, &info.place, &info.placeAlias) != kFtOk) {
            continue;
        }
        info.openElsewhere = (flags & kFtFlagOpened) != 0;
        list.adapters.push_back(std::move(info));
    }
    return list;
}

}  // namespace korvo
