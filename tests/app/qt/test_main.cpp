// The Qt window tests' entry: one QApplication for all tests, on the offscreen platform unless
// the environment names another.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_pool_thread_leak.h"

// Read by LeakSanitizer, in the sanitizer builds, as the program starts.
extern "C" const char* __lsan_default_options() {
    return korvo::testing::kWholeAllocationStacks;
}
extern "C" const char* __lsan_default_suppressions() {
    return korvo::testing::kQtPoolThreadLeakSuppression;
}

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
