// The command line over the updater's core: the window logic driven as the window's clicks drive
// it, with the window services turned into korvo-flash's output.
#include "app/cli/updater_session.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "image/firmware_image.h"
#include "link/serial_link.h"
#include "protocol/loader_protocol.h"
#include "runtime/program_version.h"
#include "state/flash_layout.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"
#include "update/flash_sequence.h"

namespace korvo::cli {

BoxOutcome OutcomeOf(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Done:
            return {"done", 0};
        case UpdateOutcome::NoAdapter:
            return {"no_adapter", 3};
        case UpdateOutcome::NotInUpdateMode:
            return {"not_in_update_mode", 4};
        case UpdateOutcome::ConnectionFailure:
            return {"connection_failure", 4};
        case UpdateOutcome::ImageRefused:
            return {"image_refused", 5};
        case UpdateOutcome::WriteFailed:
            return {"write_failed", 1};
        case UpdateOutcome::VerifyFailed:
            return {"verify_failed", 1};
        case UpdateOutcome::BootBlockAtRisk:
            return {"boot_block_at_risk", 7};
        case UpdateOutcome::None:
            break;
    }
    return {"failed", 1};
}

UpdaterSession::UpdaterSession(CliDriver& driver, std::vector<std::uint8_t> image,
                               Reporter& reporter, const std::atomic<bool>& interrupt)
    : m_driver(driver),
      m_image(std::move(image)),
      m_reporter(reporter),
      m_interrupt(interrupt),
      m_logic(*m_state, m_window, driver) {
    m_window.SetEventSink(&m_logic);
}

UpdaterSession::~UpdaterSession() {
    Finish();
}

bool UpdaterSession::KeepGoing() {
    if (m_interrupt.load() && m_driver.committed()) {
        const int presses = std::max(1, m_interruptCount != nullptr ? m_interruptCount->load() : 1);
        if (presses > m_pressesAnswered) {
            m_pressesAnswered = presses;
            const std::string left = m_reporter.TimeLeftText();
            m_reporter.Message(left.empty()
                                   ? std::string(kFinishingUpdate)
                                   : FillIn(kFinishingUpdateTimeLeft, {{"time_left", left}}));
        }
    }
    return !m_driver.stopped();
}

bool UpdaterSession::StartUp() {
    if (m_target) {
        // The chosen adapter opened here: the start-up goes on over it and opens nothing else.
        SerialLink link(*m_state, m_driver, m_window);
        link.SetTarget(m_target);
        link.OpenLink();
        if (m_state->LinkHandle == 0) {
            if (KeepGoing()) {
                m_state->Outcome = UpdateOutcome::NoAdapter;
                m_box = CoreBox{std::string(kNoLinkText), std::string(kNoLinkTitle)};
            }
            return false;
        }
    }
    m_logic.Start();
    return KeepGoing() && !m_box && m_shown && m_window.loaded();
}

bool UpdaterSession::FindDevice() {
    m_window.OnClicked(Button::FindDevice);
    return KeepGoing() && !m_box && m_window.loaded();
}

bool UpdaterSession::Flash() {
    m_window.OnClicked(Button::FlashDevice);
    m_flashing = false;
    const bool complete = !m_box && m_state->Outcome == UpdateOutcome::Done;
    if (complete && !stopped()) {
        BlocksFlashed(kProgressMax);
    }
    m_reporter.EndProgress();
    return complete && !stopped();
}

ReadBackResult UpdaterSession::ReadBack(ReadBackListener& listener, bool compareWithImage) {
    // The link and loader protocol hold nothing between exchanges beyond the state record, which
    // holds the open link: a second pair over it goes on where the controller's left off.
    SerialLink link(*m_state, m_driver, m_window);
    LoaderProtocol protocol(link);
    UpdateContext context{*m_state, m_window, link, protocol};
    return ReadBackBlocks(context, listener, compareWithImage);
}

void UpdaterSession::Finish() {
    m_window.UnloadWindow();
}

void UpdaterSession::ShowBox(std::string_view text, MessageStyle, std::string_view title) {
    if (!m_box) {
        // A box under the application's title has no title of its own to report.
        m_box = CoreBox{std::string(text), title == kApplicationTitle ? "" : std::string(title)};
    }
}

void UpdaterSession::SetProgressShown(bool shown) {
    if (shown && !m_flashing) {
        m_blocksReported = 0;
        m_reporter.StartProgress(kWritingProgress, kProgressMax);
    }
    m_flashing = shown;
}

void UpdaterSession::SetProgressValue(int value) {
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
        const std::int32_t address = DeviceAddressOfBlock(block);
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
        m_reporter.Progress(m_blocksReported,
                            FillIn(kBlockWritten, {{"block", std::to_string(block)},
                                                   {"address", std::to_string(address)}}));
    }
}

std::string UpdaterSession::ExecutableName() {
    return std::string(kProgramName);
}

ProgramVersion UpdaterSession::Version() {
    return {kProgramVersionMajor, kProgramVersionMinor};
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

}  // namespace korvo::cli
