#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QIcon>
#include <QObject>
#include <QString>

#include "app/shell/menu_model.h"

class QMenu;
class QSystemTrayIcon;

namespace velmar {

// What the menu's commands call; quitting (terminate, then quit) is the owner's part.
struct TrayMenuActions {
    std::function<void()> openWorkspace;
    std::function<void()> insertLast;
    std::function<void()> cancel;
    std::function<void()> quit;
};

// The menu-bar item on Linux: a tray icon with the microphone symbol and the menu of the
// controller's status and commands, opened by a click or a right click. Confined to the main
// thread; needs a QApplication.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    explicit TrayMenu(TrayMenuActions actions, QObject* parent = nullptr);
    ~TrayMenu() override;

    // Rebuilds the menu and the icon when the inputs differ from the last ones.
    void refresh(const MenuInputs& inputs);
    // Shows the item in the tray (where the desktop has one).
    void show();

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // "mic" or "mic.fill".
    const QString& iconName() const { return iconName_; }

    // One of our microphone symbols by name.
    static QIcon symbol(const QString& name);

private:
    void rebuild(const MenuInputs& inputs);
    void run(MenuAction action);

    TrayMenuActions actions_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    QString iconName_;
    std::optional<MenuInputs> shown_;
};

}  // namespace velmar
