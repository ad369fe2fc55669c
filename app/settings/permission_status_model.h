#pragma once

#include <functional>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "app/settings/permission_status.h"
#include "app/shell/relaunch.h"

namespace velmar {

class AppController;

// The permission status card's state over the controller and its permission manager: which rows
// show, the ready look, and the help section the card opens once a row's button was pressed.
// Created by the card in QML with the AppController as `controller`; main thread.
class PermissionStatusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString hotkeyTitle READ hotkeyTitle WRITE setHotkeyTitle NOTIFY cardChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY cardChanged)
    // Each row: kind, symbol, title, explanation, button.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY cardChanged)
    Q_PROPERTY(bool attempted READ attempted NOTIFY helpStateChanged)
    Q_PROPERTY(bool help READ help WRITE setHelp NOTIFY helpStateChanged)
    Q_PROPERTY(QString helpLabel READ helpLabel CONSTANT)
    Q_PROPERTY(QString helpText READ helpText CONSTANT)
    Q_PROPERTY(QString recheckButton READ recheckButton CONSTANT)
    Q_PROPERTY(QString restartButton READ restartButton CONSTANT)

public:
    using Relauncher = std::function<RelaunchOutcome()>;

    explicit PermissionStatusModel(QObject* parent = nullptr);
    ~PermissionStatusModel() override;

    QObject* controllerObject() const;
    // Takes the AppController (anything else reads as none) and follows it from now on.
    void setController(QObject* controller);
    QString hotkeyTitle() const { return hotkeyTitle_; }
    void setHotkeyTitle(const QString& title);

    PermissionFlags flags() const;
    bool ready() const { return card().ready; }
    QString title() const;
    QString subtitle() const;
    QVariantList rows() const;
    bool attempted() const { return state_.attempted; }
    bool help() const { return state_.help; }
    void setHelp(bool expanded);
    QString helpLabel() const;
    QString helpText() const;
    QString recheckButton() const;
    QString restartButton() const;

    // A row's button: shows the help section, then asks for what the row lacks.
    Q_INVOKABLE void pressRow(const QString& kind);
    // Reads the permissions again, then installs the hotkey if it can.
    Q_INVOKABLE void recheck();
    // Starts the program again once this process has ended; the reason goes to the controller's
    // error when the restart cannot start.
    Q_INVOKABLE void relaunch();

    // How the restart and the quit happen; relaunchApplication() and QCoreApplication::quit() by
    // default.
    void setRelauncher(Relauncher relauncher) { relauncher_ = std::move(relauncher); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

signals:
    void controllerChanged();
    void cardChanged();
    void helpStateChanged();

private:
    PermissionCard card() const;
    void follow();
    void unfollow();
    void onAllGrantedChanged();

    QPointer<AppController> controller_;
    QString hotkeyTitle_;
    PermissionHelpState state_;
    bool lastAllGranted_ = false;
    std::vector<QMetaObject::Connection> connections_;
    Relauncher relauncher_;
    std::function<void()> quit_;
};

}  // namespace velmar
