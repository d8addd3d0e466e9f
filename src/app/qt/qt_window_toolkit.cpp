// The window toolkit on Qt: drives the main window for the window services and hands the
// window's clicks and close requests to them.
#include "app/qt/qt_window_toolkit.h"

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <utility>

namespace korvo {
namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ExecutableBaseName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace

QString InstanceLockPath(const QString& runtimeFolder) {
    const QString name = ExecutableBaseName();
    if (!runtimeFolder.isEmpty()) {
        return QDir(runtimeFolder).filePath(name + ToQString(kInstanceLockSuffix));
    }
    // The shared temporary folder: a name of this user's own, so that another user's copy, or
    // the lock it left in a crash (which no one else may remove there), never blocks this one.
    return QDir(QDir::tempPath())
        .filePath(name + QStringLiteral("-%1").arg(getuid()) + ToQString(kInstanceLockSuffix));
}

QtWindowToolkit::QtWindowToolkit(QString instanceLockPath)
    : m_window(new MainWindow(
          [this](Button button) {
              if (m_input != nullptr) {
                  m_input->OnClicked(button);
              }
          },
          [this] { return m_input == nullptr || m_input->OnCloseRequested(); })),
      m_instanceLockPath(std::move(instanceLockPath)) {
    QApplication::setQuitOnLastWindowClosed(false);
}

QtWindowToolkit::~QtWindowToolkit() {
    delete m_window.data();
}

void QtWindowToolkit::ShowBox(std::string_view text, MessageStyle style, std::string_view title) {
    QMessageBox box;
    box.setWindowTitle(ToQString(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (style == MessageStyle::Critical) {
        box.setIcon(QMessageBox::Critical);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    } else {
        box.setIcon(QMessageBox::NoIcon);
    }
    box.exec();
}

void QtWindowToolkit::SetTitle(std::string_view text) {
    if (MainWindow* w = window()) {
        w->setWindowTitle(ToQString(text));
    }
}

void QtWindowToolkit::SetLabelText(Label label, std::string_view text) {
    if (MainWindow* w = window()) {
        QLabel* target = label == Label::StatusText ? w->statusText() : w->deviceName();
        target->setText(ToQString(text));
    }
}

void QtWindowToolkit::SetButtonShown(Button button, bool shown) {
    if (MainWindow* w = window()) {
        w->button(button)->setVisible(shown);
    }
}

void QtWindowToolkit::SetProgressShown(bool shown) {
    if (MainWindow* w = window()) {
        w->progressBar()->setVisible(shown);
    }
}

void QtWindowToolkit::SetProgressRange(int maximum) {
    if (MainWindow* w = window()) {
        w->progressBar()->setRange(0, maximum);
    }
}

void QtWindowToolkit::SetProgressValue(int value) {
    if (MainWindow* w = window()) {
        w->progressBar()->setValue(value);
    }
}

void QtWindowToolkit::SetProgressText(std::string_view text) {
    if (MainWindow* w = window()) {
        w->SetProgressText(text);
    }
}

void QtWindowToolkit::ShowWindow() {
    if (MainWindow* w = window()) {
        w->ShowCentred();
    }
}

void QtWindowToolkit::RemoveWindow() {
    m_removed = true;
    if (m_window) {
        m_window->hide();
        // Later: this may run inside one of the window's own handlers.
        m_window->deleteLater();
    }
}

void QtWindowToolkit::PostProgramEnd() {
    QCoreApplication::quit();
}

void QtWindowToolkit::PumpEvents() {
    QCoreApplication::processEvents();
}

bool QtWindowToolkit::PreviousInstanceRunning() {
    if (m_instanceLock) {
        return false;  // this instance holds the lock
    }
    if (m_instanceLockPath.isEmpty()) {
        m_instanceLockPath =
            InstanceLockPath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    }
    auto lock = std::make_unique<QLockFile>(m_instanceLockPath);
    // Held for the program's life, so never stale by age; a lock whose process has died is.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_instanceLock = std::move(lock);
        return false;
    }
    // A lock that cannot be made at all (no such folder, no rights) blocks no one.
    return lock->error() == QLockFile::LockFailedError;
}

std::string QtWindowToolkit::ExecutableName() {
    return ExecutableBaseName().toStdString();
}

std::optional<std::vector<std::uint8_t>> QtWindowToolkit::LoadResource(std::string_view typeName,
                                                                       int id) {
    QFile file(QStringLiteral(":/%1/%2").arg(ToQString(typeName)).arg(id));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace korvo
