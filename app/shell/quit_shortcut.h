#pragma once

#include <functional>

#include <QObject>

class QEvent;

namespace velmar {

// Ctrl+Q, the shortcut the tray's "Ukončit Velmar" shows, pressed in any of the program's own
// windows: calls `quit` once per press. The tray menu is no window a user types into, so the key
// is watched on the application. Main thread; needs a QGuiApplication.
class QuitShortcut final : public QObject {
public:
    explicit QuitShortcut(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitShortcut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> quit_;
};

}  // namespace velmar
