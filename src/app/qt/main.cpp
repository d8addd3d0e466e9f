// The Korvo firmware updater: the window over the platform's USB serial adapters.
#include <QApplication>

#include "app/qt/qt_window_toolkit.h"
#include "app/run_updater.h"
#include "link/platform_driver.h"

int main(int argc, char* argv[]) {
    const auto driver = korvo::MakePlatformDriver();
    QApplication app(argc, argv);
    korvo::QtWindowToolkit toolkit;
    return korvo::RunUpdater(toolkit, *driver, [] { return QApplication::exec(); });
}
