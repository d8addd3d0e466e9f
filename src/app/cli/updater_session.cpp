// The command line over the updater's core: the window logic driven as the window's clicks drive
// it, with the window services turned into korvo-flash's output.
#include "app/cli/updater_session.h"

#include <nlohmann/json.hpp>

#include "app/cli/cli_texts.h"
#include "app/messages.h"
#include "image/firmware_image.h"
#include "link/serial_link.h"
#include "protocol/loader_protocol.h"
#include "update/flash_sequence.h"
#include "update/update_texts.h"

#ifndef KORVO_VERSION_MAJOR
#define KORVO_VERSION_MAJOR 1
#define KORVO_VERSION_MINOR 7
#endif

namespace korvo::cli {

BoxOutcome OutcomeOfBox(const CoreBox& box) {
    struct Known {
        std::string_view text;
        BoxOutcome outcome;
    };
    // Every box the start-up, the device check and the flash show, by its exact text.
    static constexpr Known kKnown[] = {
        {kNoLinkText, {"no_adapter", 3}},
        {kNotInUpdateModeText, {"not_in_update_mode", 4}},
        {kConnectionFailureText, {"connection_failure", 4}},
        {kNotSupportedText, {"image_refused", 5}},
        {kWriteFailureText, {"write_failed", 1}},
        {kVerifyFailureText, {"verify_failed", 1}},
        {kFinalWriteFailureText, {"boot_block_at_risk", 7}},
        {kFinalVerifyFailureText, {"boot_block_at_risk", 7}},
    };
    for (const Known& known : kKnown) {
        if (box.text == known.text) {
            return known.outcome;
        }
    }
    return {"failed", 1};
}

UpdaterSession::UpdaterSession(CliDriver& driver, std::vector<std::uint8_t> image,
                               Reporter& reporter, const std::atomic<bool>& interrupt)
    : m_driver(driver),
      m_image(std::move(image)),
      m_reporter(reporter),
      m_interrupt(interrupt),
      m_logic(*m_state, *this, driver) {
    SetEventSink(&m_logic);
}

UpdaterSession::~UpdaterSession() {
    Finish();
}

bool UpdaterSession::KeepGoing() {
    if (m_interrupt.load() && m_driver.committed() && !m_toldFinishing) {
        m_toldFinishing = true;
        m_reporter.Message(kFinishingUpdate);
    }
    return !m_driver.stopped();
}

bool UpdaterSession::StartUp() {
    m_logic.FormLoad();
    return KeepGoing() && !m_box && m_shown && m_loaded;
}

bool UpdaterSession::FindDevice() {
    m_logic.ButtonClick(kFindDeviceButton);
    return KeepGoing() && !m_box && m_loaded;
}

bool UpdaterSession::Flash() {
    m_logic.ButtonClick(kFlashDeviceButton);
    m_flashing = false;
    const bool complete = !m_box && m_statusText == kFlashCompleteText;
    if (complete && !stopped()) {
        BlocksFlashed(kProgressMax);
    }
    m_reporter.EndProgress();
    return complete && !stopped();
}

ReadBackResult UpdaterSession::ReadBack(ReadBackListener& listener, bool compareWithImage) {
    // The link and loader protocol hold nothing between exchanges beyond the state record, which
    // holds the open link: a second pair over it goes on where the window logic's left off.
    SerialLink link(*m_state, m_driver, *this);
    LoaderProtocol protocol(link);
    UpdateContext context{*m_state, *this, link, protocol};
    return ReadBackBlocks(context, listener, compareWithImage);
}

void UpdaterSession::Finish() {
    UnloadWindow();
}

void UpdaterSession::ShowMessage(std::string_view text, MessageStyle,
                                 std::optional<std::string_view> title) {
    if (!m_box) {
        m_box = CoreBox{std::string(text), std::string(title.value_or(""))};
    }
}

void UpdaterSession::SetLabelText(Label label, std::string_view text) {
    if (label == Label::StatusText) {
        m_statusText = text;
    }
}

void UpdaterSession::SetProgressVisible(bool shown) {
    if (shown && !m_flashing) {
        m_blocksReported = 0;
        m_reporter.StartProgress("Writing", kProgressMax);
    }
    m_flashing = shown;
}

void UpdaterSession::SetProgressValue(int value) {
    m_progressValue = value;
    if (m_flashing) {
        BlocksFlashed(value);
    }
}

void UpdaterSession::BlocksFlashed(int upTo) {
    // The flash writes image blocks 1 to 62 in order, the progress value counting those done, and
    // block 0 last; a block's budget shows, once it is done, what it took.
    const int failedReads = kAttemptsPerBlock - m_state->RetriesLeft;
    while (m_blocksReported < upTo) {
        ++m_blocksReported;
        const int block = m_blocksReported == kProgressMax ? 0 : m_blocksReported;
        const std::int32_t address = ReadBackDeviceAddress(block);
        const bool last = m_blocksReported == upTo;
        if (last && failedReads > 0) {
            m_reporter.Event({{"event", "recovered"},
                              {"block", block},
                              {"device_address", address},
                              {"failed_attempts", failedReads}});
        }
        m_reporter.Event({{"event", "block"},
                          {"action", "written"},
                          {"block", block},
                          {"device_address", address}});
        m_reporter.Progress(m_blocksReported, "block " + std::to_string(block) +
                                                  " (device address " + std::to_string(address) +
                                                  ") written and read back");
    }
}

void UpdaterSession::UnloadWindow() {
    if (!m_loaded) {
        return;
    }
    m_loaded = false;
    if (m_sink != nullptr) {
        m_sink->FormUnload();
    }
}

std::string UpdaterSession::ExecutableName() {
    return std::string(kProgramName);
}

ProgramVersion UpdaterSession::Version() {
    return {KORVO_VERSION_MAJOR, KORVO_VERSION_MINOR};
}

void UpdaterSession::PumpEvents() {
    if (KeepGoing() && m_flashing) {
        // The flash's first pump comes right before its first block goes out.
        m_driver.CommitToFinish();
    }
}

std::optional<std::vector<std::uint8_t>> UpdaterSession::LoadResource(std::string_view typeName,
                                                                      int id) {
    if (typeName != kImageResourceType || id != kImageResourceId) {
        return std::nullopt;
    }
    return m_image;
}

float UpdaterSession::NextRandomFraction() {
    return std::uniform_real_distribution<float>(0.0F, 0.999F)(m_random);
}

}  // namespace korvo::cli
