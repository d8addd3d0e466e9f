// A Qt generic plugin that a test loads into the real program (QT_QPA_GENERIC_PLUGINS) to play
// the user: it clicks Find Device, Flash Device and Ok!, then closes the window, accepts any
// message box, and writes what it did and saw, one line each, to the file named by
// KORVO_ROBOT_LOG.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kTickMs = 20;

class WindowRobot : public QObject {
public:
    WindowRobot() : m_log(qEnvironmentVariable("KORVO_ROBOT_LOG")) {
        m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(kTickMs);
    }

private:
    enum class Step { FindDevice, FlashDevice, Ok, Close, Done };

    void Log(const QString& line) {
        m_log.write((line + '\n').toUtf8());
        m_log.flush();
    }

    static QWidget* Window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "MainWindow" && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    static QPushButton* ShownButton(QWidget* window, const QString& caption) {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == caption && button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }

    static QString StatusText(QWidget* window) {
        const auto* label = window->findChild<QLabel*>("StatusText");
        return label != nullptr ? label->text() : QString();
    }

    // The click runs from the event loop, not inside this tick, so that the robot keeps ticking
    // (and accepting boxes) while the click's work runs.
    void Click(QPushButton* button, Step next) {
        Log("click: " + button->text());
        m_step = next;
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    void Tick() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box != nullptr && box->isVisible()) {
            Log("box: " + box->text());
            box->accept();
            return;
        }
        QWidget* window = Window();
        if (window == nullptr) {
            return;
        }
        QPushButton* button = nullptr;
        switch (m_step) {
            case Step::FindDevice:
                if ((button = ShownButton(window, "Find Device")) != nullptr) {
                    Click(button, Step::FlashDevice);
                }
                break;
            case Step::FlashDevice:
                if ((button = ShownButton(window, "Flash Device")) != nullptr) {
                    Log("status: " + StatusText(window));
                    Click(button, Step::Ok);
                }
                break;
            case Step::Ok:
                if ((button = ShownButton(window, "Ok!")) != nullptr) {
                    Log("status: " + StatusText(window));
                    Click(button, Step::Close);
                }
                break;
            case Step::Close:
                if (ShownButton(window, "Find Device") != nullptr) {
                    Log("close");
                    m_step = Step::Done;
                    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
                }
                break;
            case Step::Done:
                break;
        }
    }

    QFile m_log;
    QTimer m_timer;
    Step m_step = Step::FindDevice;
};

class WindowRobotPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_robot.json")

public:
    QObject* create(const QString& key, const QString&) override {
        // The application deletes the objects its generic plugins made.
        return key.compare("korvorobot", Qt::CaseInsensitive) == 0 ? new WindowRobot : nullptr;
    }
};

}  // namespace

#include "window_robot.moc"
