#include "update/loader_probe.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "link/serial_link.h"
#include "protocol/loader_commands.h"
#include "runtime/event_pump.h"
#include "state/updater_state.h"

namespace korvo {
namespace {

// No window to keep alive while the probe waits.
class NoEvents : public EventPump {
public:
    void PumpEvents() override {}
};

}  // namespace

bool LoaderAnswers(SerialDriver& driver, const LinkTarget& target) {
    const auto state = std::make_unique<UpdaterState>();
    NoEvents pump;
    SerialLink link(*state, driver, pump);
    link.SetTarget(target);
    // Not waiting for bytes a board may send as the port opens keeps a probe of an adapter with
    // no board behind it to one read time-out; a banner that comes late spoils only this probe.
    link.OpenLink(SerialLink::OpeningBytes::Discard);
    if (state->LinkHandle == 0) {
        return false;
    }
    std::copy(kIdentifyCommand.begin(), kIdentifyCommand.end(), state->TxBuffer.begin());
    state->TxCount = static_cast<std::int32_t>(kIdentifyCommand.size());
    bool answers = link.SendCheckedCommand() == CommandEcho::AsSent;
    if (answers) {
        state->RxCount = kIdentifyAnswerBytes;
        link.ReceiveReply();
        answers = state->LinkStatus.ok() && state->RxBuffer[0] == kIdentifyMagic[0] &&
                  state->RxBuffer[1] == kIdentifyMagic[1];
    }
    link.CloseLink();
    return answers;
}

}  // namespace korvo
