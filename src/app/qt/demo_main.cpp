// The updater's demo: the same window over an emulated Korvo board at the wire's real speed.
#include <QApplication>

#include "app/qt/qt_window_toolkit.h"
#include "app/run_updater.h"
#include "board/emulated_board.h"

int main(int argc, char* argv[]) {
    korvo::EmulatedBoard board(korvo::Pacing::RealTime);
    QApplication app(argc, argv);
    korvo::QtWindowToolkit toolkit;
    return korvo::RunUpdater(toolkit, board, [] { return QApplication::exec(); });
}
