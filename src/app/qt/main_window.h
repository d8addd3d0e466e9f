// The main window on Qt: its controls at their fixed places, in their tab order, its icon and
// the board's picture. It holds no logic: it hands button clicks and close requests to the
// callbacks it was given.
#pragma once

#include <QCloseEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <string_view>

#include "app/window_layout.h"
#include "runtime/window_services.h"

namespace korvo {

class MainWindow : public QWidget {
public:
    // `buttonClicked` gets the clicked button; `closeRequested` answers a close request: true
    // lets the window close, false keeps it open.
    MainWindow(std::function<void(Button)> buttonClicked, std::function<bool()> closeRequested);

    QLabel* boardPicture() const { return m_boardPicture; }
    QLabel* deviceName() const { return m_deviceName; }
    QLabel* statusText() const { return m_statusText; }
    QPushButton* button(Button button) const {
        return m_buttons.at(static_cast<std::size_t>(button));
    }
    QProgressBar* progressBar() const { return m_progressBar; }

    // Shows the window with its frame centred on the screen.
    void ShowCentred();

    // The text on the progress bar.
    void SetProgressText(std::string_view text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void AddControl(Control control);
    void AddButton(Button button);
    void CentreOnScreen();

    std::function<void(Button)> m_buttonClicked;
    std::function<bool()> m_closeRequested;
    QLabel* m_boardPicture = nullptr;
    QLabel* m_deviceName = nullptr;
    QLabel* m_statusText = nullptr;
    std::array<QPushButton*, kButtonCount> m_buttons{};
    QProgressBar* m_progressBar = nullptr;
    // Shown before the window manager had framed the window: centre it again once it has.
    bool m_centreOnceFramed = false;
};

}  // namespace korvo
