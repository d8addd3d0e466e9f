// The window toolkit on Qt: the main window, message boxes, the event pump, the single-instance
// lock and the embedded resources.
#pragma once

#include <QLockFile>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/qt/main_window.h"
#include "app/window_toolkit.h"
#include "runtime/program_version.h"

namespace korvo {

inline constexpr ProgramVersion kProgramVersion{kProgramVersionMajor, kProgramVersionMinor};
// The single-instance lock is the file "<executable base name>.lock" in the user's runtime folder:
// each program (the updater, the demo) is single by itself.
inline constexpr std::string_view kInstanceLockSuffix = ".lock";

// The lock file's path in `runtimeFolder`; without one (empty), "<name>-<uid>.lock" in the
// temporary folder, so that each user has a lock of their own there.
QString InstanceLockPath(const QString& runtimeFolder);

class QtWindowToolkit final : public WindowToolkit {
public:
    // Makes the main window, hidden, in the running QApplication, and has the application no
    // longer end when its last window closes: the window services end the program once the
    // window has unloaded and no handler runs, and a message box closing after the window has
    // gone must not end it earlier. `instanceLockPath` overrides where the single-instance lock
    // lives (tests); empty means InstanceLockPath() of the user's runtime folder.
    explicit QtWindowToolkit(QString instanceLockPath = {});
    ~QtWindowToolkit() override;
    QtWindowToolkit(const QtWindowToolkit&) = delete;
    QtWindowToolkit& operator=(const QtWindowToolkit&) = delete;

    // The window until it is removed, then nullptr.
    MainWindow* window() const { return m_removed ? nullptr : m_window.data(); }

    void SetInput(WindowInput* input) override { m_input = input; }
    void ShowBox(std::string_view text, MessageStyle style, std::string_view title) override;
    void SetTitle(std::string_view text) override;
    void SetLabelText(Label label, std::string_view text) override;
    void SetButtonShown(Button button, bool shown) override;
    void SetProgressShown(bool shown) override;
    void SetProgressRange(int maximum) override;
    void SetProgressValue(int value) override;
    void SetProgressText(std::string_view text) override;
    void ShowWindow() override;
    void RemoveWindow() override;
    void PostProgramEnd() override;
    void PumpEvents() override;
    bool PreviousInstanceRunning() override;
    std::string ExecutableName() override;
    ProgramVersion Version() override { return kProgramVersion; }
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view typeName,
                                                          int id) override;

private:
    QPointer<MainWindow> m_window;
    WindowInput* m_input = nullptr;
    bool m_removed = false;
    QString m_instanceLockPath;
    std::unique_ptr<QLockFile> m_instanceLock;
};

}  // namespace korvo
