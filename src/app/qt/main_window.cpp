// The main window on Qt: builds its controls at their design places (in twips) in their tab
// order, shows its icon and the board's picture, and passes clicks and close requests on.
#include "app/qt/main_window.h"

#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QStringView>
#include <utility>

#include "app/progress_text.h"
#include "texts/user_texts.h"

namespace korvo {
namespace {

// The embedded artwork: the icon in both of its sizes and the board's picture.
constexpr QStringView kIcon16Path = u":/artwork/korvo-updater-16.png";
constexpr QStringView kIcon32Path = u":/artwork/korvo-updater-32.png";
constexpr QStringView kBoardPicturePath = u":/artwork/board.png";

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// At the design density: Qt scales logical pixels to the screen itself.
int TwipsToPixels(int twips) {
    return korvo::TwipsToPixels(twips, kDesignDotsPerInch);
}

QRect ToPixels(const TwipsRect& r) {
    const PixelRect p = korvo::ToPixels(r, kDesignDotsPerInch);
    return QRect(p.left, p.top, p.width, p.height);
}

}  // namespace

MainWindow::MainWindow(std::function<void(Button)> buttonClicked,
                       std::function<bool()> closeRequested)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_buttonClicked(std::move(buttonClicked)),
      m_closeRequested(std::move(closeRequested)) {
    setObjectName("MainWindow");
    setFixedSize(TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips));

    QIcon icon;
    icon.addFile(kIcon16Path.toString(), QSize(16, 16));
    icon.addFile(kIcon32Path.toString(), QSize(32, 32));
    setWindowIcon(icon);

    // Children join the focus chain in the order they are made: this order is the tab order.
    for (const Control control : kTabOrder) {
        AddControl(control);
    }
}

void MainWindow::AddControl(Control control) {
    if (const auto button = ButtonOf(control)) {
        AddButton(*button);
        return;
    }
    QWidget* made = nullptr;
    switch (control) {
        case Control::BoardPicture:
            m_boardPicture = new QLabel(this);
            m_boardPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_boardPicture->setScaledContents(false);
            m_boardPicture->setPixmap(QPixmap(kBoardPicturePath.toString()));
            made = m_boardPicture;
            break;
        case Control::ProgressBar:
            m_progressBar = new QProgressBar(this);
            m_progressBar->setToolTip(ToQString(kProgressToolTip));
            m_progressBar->setRange(0, kProgressDefaultMax);
            m_progressBar->setValue(0);
            m_progressBar->setTextVisible(true);
            m_progressBar->setAlignment(Qt::AlignCenter);
            made = m_progressBar;
            SetProgressText(ProgressText(0, kProgressDefaultMax, {}));
            break;
        case Control::DeviceName:
        case Control::StatusText: {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignCenter);
            (control == Control::DeviceName ? m_deviceName : m_statusText) = label;
            made = label;
            break;
        }
        default:
            return;
    }
    made->setObjectName(ToQString(NameOf(control)));
    made->setGeometry(ToPixels(PlaceOf(control)));
}

void MainWindow::AddButton(Button button) {
    const Control control = ControlOf(button);
    auto* made = new QPushButton(ToQString(CaptionOf(button)), this);
    made->setObjectName(ToQString(NameOf(control)));
    made->setAutoDefault(false);
    made->setDefault(false);
    made->setGeometry(ToPixels(PlaceOf(control)));
    connect(made, &QPushButton::clicked, this, [this, button] {
        if (m_buttonClicked) {
            m_buttonClicked(button);
        }
    });
    m_buttons.at(static_cast<std::size_t>(button)) = made;
}

void MainWindow::SetProgressText(std::string_view text) {
    // Shown as it is: the text holds none of the bar's own placeholders (%p, %v, %m).
    m_progressBar->setFormat(ToQString(text));
}

void MainWindow::ShowCentred() {
    CentreOnScreen();
    show();
    CentreOnScreen();
    // A window manager adds its frame (title bar, borders) after the window is shown; until
    // then the frame is the bare window.
    m_centreOnceFramed = frameGeometry() == geometry();
}

void MainWindow::CentreOnScreen() {
    if (const QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (m_centreOnceFramed && frameGeometry() != geometry()) {
        m_centreOnceFramed = false;
        CentreOnScreen();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeRequested && !m_closeRequested()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace korvo
