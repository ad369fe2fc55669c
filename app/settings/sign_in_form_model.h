#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>

namespace velmar {
class AccountController;
}  // namespace velmar

namespace velmar::settings {

// The sign-in form's view of the account controller: the face of the phase, the flags and
// texts it shows, and its actions, each a call into the controller at once. Main thread only.
class SignInFormModel : public QObject {
    Q_OBJECT
    // The AccountController; anything else is taken as none.
    Q_PROPERTY(QObject* account READ accountObject WRITE setAccount NOTIFY accountChanged)
    // "unavailable", "email", "code" or "" (signed in: no face).
    Q_PROPERTY(QString face READ face NOTIFY changed)
    // The account service is not part of this build (no usable configuration): signing in can
    // never work here, and the line under the unavailable face says so.
    Q_PROPERTY(bool noAccountService READ noAccountService NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY changed)
    // The address of the code step.
    Q_PROPERTY(QString codeEmail READ codeEmail NOTIFY changed)
    Q_PROPERTY(QString codeSentText READ codeSentText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // "idle", "opening" or "exchanging".
    Q_PROPERTY(QString oauthState READ oauthState NOTIFY changed)
    Q_PROPERTY(bool sendSpinner READ sendSpinner NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // The raw values of the sign-in providers, one button each.
    Q_PROPERTY(QStringList providers READ providers CONSTANT)

public:
    explicit SignInFormModel(QObject* parent = nullptr);

    QObject* accountObject() const;
    void setAccount(QObject* account);

    QString face() const;
    bool noAccountService() const;
    QString unavailableText() const;
    QString codeEmail() const;
    QString codeSentText() const;
    bool busy() const;
    QString oauthState() const;
    bool sendSpinner() const;
    bool hasError() const;
    QString error() const;
    bool hasNotice() const;
    QString notice() const;
    QStringList providers() const;

    Q_INVOKABLE bool emailValid(const QString& typed) const;
    Q_INVOKABLE QString filterCode(const QString& typed) const;
    Q_INVOKABLE bool codeComplete(const QString& code) const;

    // The typed text goes as typed: the controller normalises and checks it.
    Q_INVOKABLE void sendCode(const QString& email);
    // "Poslat znovu": to the address of the code step.
    Q_INVOKABLE void resendCode();
    Q_INVOKABLE void verifyCode(const QString& code);
    Q_INVOKABLE void startOAuthSignIn(const QString& provider);
    Q_INVOKABLE void cancelOAuthSignIn();
    // "Jiný e-mail": back to the e-mail step without a notice or an error.
    Q_INVOKABLE void useAnotherEmail();

signals:
    void accountChanged();
    void changed();

private:
    QPointer<AccountController> account_;
    // The connections to the current controller end with it.
    QObject* watching_ = nullptr;
};

// The provider's mark as decoded once per run; draws nothing when it could not be decoded.
class ProviderMarkImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool decoded READ decoded CONSTANT)

public:
    explicit ProviderMarkImage(QQuickItem* parent = nullptr);
    bool decoded() const;
    void paint(QPainter* painter) override;
};

// Texts of the provider button, for QML.
class SignInRules : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QString providerButtonTitle(const QString& oauthState) const;
};

}  // namespace velmar::settings
