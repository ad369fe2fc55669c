#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace velmar {
class AccountController;
class AccountAvatarModel;
class AppController;
}  // namespace velmar

namespace velmar::settings {

// The account page's view of the account controller, reached through the AppController: the
// phase, the profile lines, the device rows and the messages, recomputed whenever the controller
// publishes a change. It holds no account data of its own; its one action is the controller's
// device removal. Main thread only.
class AccountPaneModel : public QObject {
    Q_OBJECT
    // The AppController; anything else is taken as none.
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    // The AccountController for the embedded sign-in form; none when the application runs another.
    Q_PROPERTY(QObject* account READ accountObject NOTIFY controllerChanged)
    // The AccountAvatarModel over the account.
    Q_PROPERTY(QObject* avatar READ avatar NOTIFY controllerChanged)
    // The embedded sign-in form's address; empty while the form is not part of this build.
    Q_PROPERTY(QUrl signInFormSource READ signInFormSource CONSTANT)
    // "unconfigured", "codeSent", "signedOut", "signedIn"; empty without an account controller.
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // Developer mode, or a signed-in developer account.
    Q_PROPERTY(bool developer READ developer NOTIFY changed)
    // The account credential mode waits for a sign-in.
    Q_PROPERTY(bool required READ required NOTIFY changed)
    // Why the account service cannot be used, while unconfigured.
    Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY changed)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY changed)
    Q_PROPERTY(QString profileTitle READ profileTitle NOTIFY changed)
    Q_PROPERTY(QString profileSubtitle READ profileSubtitle NOTIFY changed)
    Q_PROPERTY(bool profileSubtitleIsEmail READ profileSubtitleIsEmail NOTIFY changed)
    // [{id, symbol, title, subtitle, divider, removable, name}] in the snapshot's order.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Absent (undefined) when there is none.
    Q_PROPERTY(QVariant notice READ notice NOTIFY changed)
    Q_PROPERTY(QVariant error READ error NOTIFY changed)

public:
    explicit AccountPaneModel(QObject* parent = nullptr);

    QObject* controllerObject() const;
    void setController(QObject* controller);
    QObject* accountObject() const;
    QObject* avatar() const;
    QUrl signInFormSource() const;

    QString phase() const;
    bool developer() const;
    bool required() const;
    QString unavailableMessage() const;
    bool hasSnapshot() const;
    QString profileTitle() const;
    QString profileSubtitle() const;
    bool profileSubtitleIsEmail() const;
    QVariantList devices() const;
    bool busy() const;
    QVariant notice() const;
    QVariant error() const;

    // The confirmation's title for a device name (empty or undefined: none).
    Q_INVOKABLE QString removalTitle(const QVariant& name) const;
    // The confirmed removal; the controller ignores it while busy or without a client.
    Q_INVOKABLE void removeDevice(const QString& id);

signals:
    void controllerChanged();
    void changed();

private:
    AccountController* accountController() const;

    QPointer<AppController> controller_;
    // The connections to the current controller's objects end with it.
    QObject* watching_ = nullptr;
    AccountAvatarModel* avatar_ = nullptr;
};

}  // namespace velmar::settings
