// The whole program on the Qt window and the emulated board (virtual time), as the programs put
// it together: the Qt toolkit with a single-instance lock of the test's own, the window services
// over it, and the updater's controller as their event sink.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/qt/qt_window_toolkit.h"
#include "app/toolkit_window_services.h"
#include "app/updater_controller.h"
#include "board/emulated_board.h"
#include "state/updater_state.h"

namespace korvo::testing {

struct QtAppRig {
    QtAppRig() { services.SetEventSink(&controller); }

    // The main window until it is removed, then nullptr.
    MainWindow* window() const { return toolkit.window(); }

    QTemporaryDir lockDir;  // check isValid() before relying on the lock
    QString lockPath = lockDir.filePath("korvo-updater.lock");
    EmulatedBoard board{Pacing::Virtual};
    std::unique_ptr<UpdaterState> state = std::make_unique<UpdaterState>();
    QtWindowToolkit toolkit{lockPath};
    ToolkitWindowServices services{toolkit};
    UpdaterController controller{*state, services, board};
};

}  // namespace korvo::testing
