// The updater's core as the command line drives it: the window's own logic (start-up, "Find
// Device", "Flash Device") over window services that turn the window's progress and boxes into
// korvo-flash's output, and the read-back of the board's blocks. The only place where the command
// line calls the core.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/cli/cli_driver.h"
#include "app/cli/reporter.h"
#include "app/start_window.h"
#include "runtime/window_services.h"
#include "state/updater_state.h"
#include "update/read_back.h"

namespace korvo::cli {

// A box the core showed: the window's words for how an operation ended.
struct CoreBox {
    std::string text;
    std::string title;  // empty for a box under the application's title
};

// How a box's outcome reads for a script, and the exit code it gives.
struct BoxOutcome {
    std::string_view outcome;
    int exitCode;
};
BoxOutcome OutcomeOfBox(const CoreBox& box);

class UpdaterSession : private WindowServices {
public:
    // `image` is the stored (scrambled) form of the image the device check loads.
    UpdaterSession(CliDriver& driver, std::vector<std::uint8_t> image, Reporter& reporter,
                   const std::atomic<bool>& interrupt);
    ~UpdaterSession() override;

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
    // says once that the update goes on. Returns false when stopped.
    bool KeepGoing();
    const std::optional<CoreBox>& box() const { return m_box; }
    const std::string& adapterDescription() const { return m_driver.openedDescription(); }
    std::uint8_t boardMajor() const { return m_state->DevMajor; }
    std::uint8_t boardMinor() const { return m_state->DevMinor; }
    std::uint8_t imageMajor() const { return m_state->ImgMajor; }
    std::uint8_t imageMinor() const { return m_state->ImgMinor; }
    // The image the device check loaded, header included.
    const std::array<std::uint8_t, kImageBytes>& image() const { return m_state->ImageBuffer; }

private:
    // --- WindowServices.
    void SetEventSink(WindowEvents* events) override { m_sink = events; }
    void ShowMessage(std::string_view text, MessageStyle style,
                     std::optional<std::string_view> title) override;
    void SetTitle(std::string_view) override {}
    void SetLabelText(Label label, std::string_view text) override;
    void SetButtonVisible(int, bool) override {}
    void SetProgressVisible(bool shown) override;
    void SetProgressMax(int max) override { m_progressMax = max; }
    void SetProgressValue(int value) override;
    int ProgressValue() const override { return m_progressValue; }
    void ShowWindow() override { m_shown = true; }
    void UnloadWindow() override;
    void EndProgram() override {}
    bool PreviousInstanceRunning() override { return false; }
    std::string ExecutableName() override;
    ProgramVersion Version() override;
    void PumpEvents() override;
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view typeName,
                                                          int id) override;
    void SeedRandomFromClock() override {}
    float NextRandomFraction() override;

    // Reports the blocks that the flash has written and read back since the last report.
    void BlocksFlashed(int upTo);

    CliDriver& m_driver;
    std::vector<std::uint8_t> m_image;
    Reporter& m_reporter;
    const std::atomic<bool>& m_interrupt;
    std::unique_ptr<UpdaterState> m_state = std::make_unique<UpdaterState>();
    StartWindow m_logic;
    WindowEvents* m_sink = nullptr;

    std::optional<CoreBox> m_box;
    std::string m_statusText;
    bool m_shown = false;
    bool m_loaded = true;
    bool m_flashing = false;       // the progress bar shows: the flash sequence runs
    bool m_toldFinishing = false;  // the user has been told that Ctrl-C waits for the end
    int m_progressMax = 0;
    int m_progressValue = 0;
    int m_blocksReported = 0;  // blocks 1 to this one reported written
    std::mt19937 m_random{0x4B46};
};

}  // namespace korvo::cli
