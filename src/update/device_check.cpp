// The device check: the link must survive two purges around the identify exchange, and the
// carried image must load, before the flash is offered.
#include "update/device_check.h"

#include "image/firmware_image.h"
#include "texts/user_texts.h"

namespace korvo {

std::string VersionText(std::uint8_t major, std::uint8_t minor) {
    std::string text(1, static_cast<char>('0' + major));
    text += ". ";
    text += std::to_string(minor);
    return text;
}

void CheckDevice(UpdateContext& context) {
    UpdaterState& state = context.state;
    WindowServices& window = context.window;

    state.LinkStatus = LinkResult::Driver(context.link.Purge());
    if (state.LinkStatus.ok()) {
        context.protocol.IdentifyDevice();  // its outcome shows in the version fields only
        state.LinkStatus = LinkResult::Driver(context.link.Purge());
    }
    if (!state.LinkStatus.ok()) {
        window.UnloadWindow();
        state.Outcome = UpdateOutcome::ConnectionFailure;
        window.ShowMessage(kConnectionFailureText, MessageStyle::Plain, kConnectionFailureTitle);
        return;
    }

    window.SetLabelText(Label::DeviceName, kDeviceName);
    const std::string deviceVersion = VersionText(state.DeviceMajor, state.DeviceMinor);
    LoadImage(state, window);
    if (state.UpdateError) {
        state.Outcome = UpdateOutcome::ImageRefused;
        window.ShowMessage(kNotSupportedText, MessageStyle::Plain, kNotSupportedTitle);
        return;
    }
    const std::string imageVersion = VersionText(state.ImageMajor, state.ImageMinor);
    std::string status(kFirmwarePrefix);
    status += deviceVersion;
    status += kUpgradingToInfix;
    status += imageVersion;
    window.SetLabelText(Label::StatusText, status);

    window.SetButtonVisible(Button::FindDevice, false);
    window.SetButtonVisible(Button::FlashDevice, true);
    window.SetButtonVisible(Button::AbortFlash, true);
}

}  // namespace korvo
