// The updater's core as the command line drives it: the updater's controller (start-up, "Find
// Device", "Flash Device") under the window services every front-end shares, with the command line
// as the toolkit whose primitives turn the window's progress and boxes into korvo-flash's output,
// and the read-back of the board's blocks. The only place where the command line calls the core.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_driver.h"
#include "app/cli/reporter.h"
#include "app/toolkit_window_services.h"
#include "app/updater_controller.h"
#include "app/window_toolkit.h"
#include "link/adapter_list.h"
#include "state/updater_state.h"
#include "update/read_back.h"

namespace korvo::cli {

// A box the core showed: the window's words for how an operation ended.
struct CoreBox {
    std::string text;
    std::string title;  // empty for a box under the application's title
};

// How an outcome of the core reads for a script, and the exit code it gives.
struct BoxOutcome {
    std::string_view outcome;
    int exitCode;
};
BoxOutcome OutcomeOf(UpdateOutcome outcome);

class UpdaterSession : private WindowToolkit {
public:
    // `image` is the stored (scrambled) form of the image the device check loads.
    UpdaterSession(CliDriver& driver, std::vector<std::uint8_t> image, Reporter& reporter,
                   const std::atomic<bool>& interrupt);
    ~UpdaterSession() override;

    // How many times Ctrl-C came (null: once, when the flag is set): each press during the flash
    // is answered.
    void SetInterruptCount(const std::atomic<int>* count) { m_interruptCount = count; }
    // Opens only `target` at the start-up, instead of the first adapter found by description.
    void SetTarget(std::optional<LinkTarget> target) { m_target = std::move(target); }
    // The window's start-up: the link opened and the board identified. False after a box, or
    // when stopped.
    bool StartUp();
    // "Find Device": the device check, which loads the image and reads both versions.
    bool FindDevice();
    // "Flash Device": the whole flash sequence. True once "Flash Complete!" stands.
    bool Flash();
    // Reads blocks 0 to 62 back without writing.
    ReadBackResult ReadBack(ReadBackListener& listener, bool compareWithImage);
    // Closes the link, as the window's unload does.
    void Finish();

    // True once Ctrl-C stopped the run before anything was written.
    bool stopped() const { return m_driver.stopped(); }
    // Looks at the Ctrl-C flag: before the flash has begun it stops the run; during the flash it
    // says, at each press, that the update goes on and about how long it has left. Returns false
    // when stopped.
    bool KeepGoing();
    const std::optional<CoreBox>& box() const { return m_box; }
    // How the core says the last operation ended, and the block it was working on.
    UpdateOutcome outcome() const { return m_state->Outcome; }
    int workingBlock() const { return m_state->WorkingBlock; }
    // True when the last exchange that failed met nothing but silence: the board stopped
    // answering, or the adapter failed.
    bool boardFellSilent() const { return m_state->LoaderFellSilent; }
    // True when the adapter failed every transfer at the end: it went away.
    bool adapterGone() const { return m_driver.transfersFailing(); }
    const std::string& adapterDescription() const { return m_driver.openedDescription(); }
    std::uint8_t boardMajor() const { return m_state->DeviceMajor; }
    std::uint8_t boardMinor() const { return m_state->DeviceMinor; }
    std::uint8_t imageMajor() const { return m_state->ImageMajor; }
    std::uint8_t imageMinor() const { return m_state->ImageMinor; }
    // What the last flash or read-back went through: its failed attempts at a block, and the
    // blocks it wrote more than once.
    int failedAttempts() const { return m_state->FailedAttempts; }
    int blocksWrittenAgain() const { return m_state->BlocksWrittenAgain; }
    // The image the device check loaded, header included.
    const std::array<std::uint8_t, kImageBytes>& image() const { return m_state->ImageBuffer; }

private:
    // --- WindowToolkit: the command line's primitives.
    void SetInput(WindowInput*) override {}
    void ShowBox(std::string_view text, MessageStyle style, std::string_view title) override;
    void SetTitle(std::string_view) override {}
    void SetLabelText(Label, std::string_view) override {}
    void SetButtonShown(Button, bool) override {}
    void SetProgressShown(bool shown) override;
    void SetProgressRange(int) override {}
    void SetProgressValue(int value) override;
    // The reporter draws the progress line with the same text (ProgressText), per block.
    void SetProgressText(std::string_view) override {}
    void ShowWindow() override { m_shown = true; }
    void RemoveWindow() override {}
    void PostProgramEnd() override {}
    void PumpEvents() override;
    bool PreviousInstanceRunning() override { return false; }
    std::string ExecutableName() override;
    ProgramVersion Version() override;
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view typeName,
                                                          int id) override;

    // Reports the blocks that the flash has written and read back since the last report.
    void BlocksFlashed(int upTo);

    CliDriver& m_driver;
    std::vector<std::uint8_t> m_image;
    Reporter& m_reporter;
    const std::atomic<bool>& m_interrupt;
    std::unique_ptr<UpdaterState> m_state = std::make_unique<UpdaterState>();
    ToolkitWindowServices m_window{*this};
    UpdaterController m_logic;

    std::optional<LinkTarget> m_target;
    std::optional<CoreBox> m_box;
    bool m_shown = false;
    bool m_flashing = false;  // the progress bar shows: the flash sequence runs
    const std::atomic<int>* m_interruptCount = nullptr;
    int m_pressesAnswered = 0;  // the presses told that the update finishes first
    int m_blocksReported = 0;   // blocks 1 to this one reported written
};

}  // namespace korvo::cli
