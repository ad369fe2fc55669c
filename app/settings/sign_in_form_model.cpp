/*
 * Lets QML read the account controller as plain properties and passes the form's actions on to it.
 * Nothing is cached: every getter asks the controller when it is read, and one shared changed()
 * signal tells QML to read again. The controller is held weakly, so without one the form shows the
 * unavailable face and its actions do nothing. The painted mark and the provider titles come from
 * the shared functions of the sign-in rules.
 */
#include "app/settings/sign_in_form_model.h"

#include <QPainter>

#include "app/account/account_controller.h"
#include "app/settings/sign_in_form.h"
#include "core/account/oauth_provider.h"

namespace velmar::settings {

namespace {

QString optionalText(const std::optional<std::string>& text) {
    // No text and an empty text look the same to QML, which is why hasError() and hasNotice()
    // exist beside the texts.
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

SignInFormModel::SignInFormModel(QObject* parent) : QObject(parent) {}

QObject* SignInFormModel::accountObject() const { return account_.data(); }

void SignInFormModel::setAccount(QObject* account) {
    // The cast gives null for a foreign object as for null itself, so either one detaches the
    // current controller.
    AccountController* cast = qobject_cast<AccountController*>(account);
    if (cast == account_.data()) return;
    // This object is the context of all connections to the previous controller; deleting it cuts
    // them together, so the old controller can no longer trigger changed().
    delete watching_;
    watching_ = nullptr;
    account_ = cast;
    if (cast) {
        watching_ = new QObject(this);
        for (auto signal : {&AccountController::phaseChanged, &AccountController::busyChanged,
                            &AccountController::errorChanged, &AccountController::noticeChanged,
                            &AccountController::oauthStateChanged})
            connect(cast, signal, watching_, [this] { emit changed(); });
        // Qt clears QPointers before it emits destroyed, so the getters that QML calls in response
        // already see no controller.
        connect(cast, &QObject::destroyed, watching_, [this] { emit changed(); });
    }
    // Emitted last, when account_ and the connections are in place, because bindings read the
    // getters during the signal.
    emit accountChanged();
    emit changed();
}

QString SignInFormModel::face() const {
    // Without a controller nothing can be done: as when the service is not configured.
    if (!account_) return signInFace(AccountPhase::Kind::unconfigured);
    return signInFace(account_->phase().kind);
}

bool SignInFormModel::noAccountService() const {
    // False without a controller, although the face is "unavailable" then too. The difference
    // selects between the two texts of unavailableText().
    return account_ && account_->phase().kind == AccountPhase::Kind::unconfigured;
}

QString SignInFormModel::unavailableText() const {
    if (noAccountService()) {
        return QStringLiteral("Tato verze aplikace nemá službu účtů, přihlásit se v ní nedá. Diktovat můžete "
                              "s vlastním vývojovým klíčem služby pro přepis.");
    }
    return QStringLiteral("Zkuste to prosím za chvíli, nebo napište podpoře.");
}

QString SignInFormModel::codeEmail() const {
    // The phase's detail is an address only on the code step; when unconfigured it carries a
    // message that must not appear as one.
    if (!account_ || account_->phase().kind != AccountPhase::Kind::codeSent) return {};
    return QString::fromStdString(account_->phase().detail);
}

QString SignInFormModel::codeSentText() const {
    // Meant for the code step: elsewhere codeEmail() is empty and the sentence has no address.
    return QStringLiteral("Na ") + codeEmail() +
           QStringLiteral(" jsme poslali přihlašovací odkaz. Klikněte na něj, nebo opište kód sem.");
}

bool SignInFormModel::busy() const { return account_ && account_->busy(); }

QString SignInFormModel::oauthState() const {
    if (!account_) return QStringLiteral("idle");
    switch (account_->oauthState().kind) {
        case AccountController::OAuthState::Kind::opening: return QStringLiteral("opening");
        case AccountController::OAuthState::Kind::exchanging: return QStringLiteral("exchanging");
        case AccountController::OAuthState::Kind::idle: break;
    }
    return QStringLiteral("idle");
}

// The controller is also busy while it exchanges the provider's code. That wait belongs to the
// provider button, so the send button shows no spinner for it.
bool SignInFormModel::sendSpinner() const { return busy() && oauthState() != QLatin1String("exchanging"); }

bool SignInFormModel::hasError() const { return account_ && account_->error().has_value(); }
QString SignInFormModel::error() const { return account_ ? optionalText(account_->error()) : QString(); }
bool SignInFormModel::hasNotice() const { return account_ && account_->notice().has_value(); }
QString SignInFormModel::notice() const { return account_ ? optionalText(account_->notice()) : QString(); }

QStringList SignInFormModel::providers() const {
    QStringList raw;
    for (const OAuthProvider provider : allCases<OAuthProvider>())
        raw << QString::fromUtf8(rawValue(provider).data(), qsizetype(rawValue(provider).size()));
    return raw;
}

bool SignInFormModel::emailValid(const QString& typed) const { return signInEmailValid(typed); }
QString SignInFormModel::filterCode(const QString& typed) const { return signInCodeDigits(typed); }
// Seven or eight digits count as complete as well. Counting QChars is enough, since filterCode()
// leaves one ASCII character per digit.
bool SignInFormModel::codeComplete(const QString& code) const { return code.size() >= kSignInCodeLength; }

void SignInFormModel::sendCode(const QString& email) {
    if (account_) account_->sendCode(email.toStdString());
}

void SignInFormModel::resendCode() {
    if (account_ && account_->phase().kind == AccountPhase::Kind::codeSent)
        account_->sendCode(account_->phase().detail);
}

void SignInFormModel::verifyCode(const QString& code) {
    if (account_) account_->verifyCode(code.toStdString());
}

void SignInFormModel::startOAuthSignIn(const QString& provider) {
    if (!account_) return;
    // A name that matches no known provider starts nothing and reports nothing.
    if (const auto known = fromRaw<OAuthProvider>(provider.toStdString())) account_->startOAuthSignIn(*known);
}

void SignInFormModel::cancelOAuthSignIn() {
    if (account_) account_->cancelOAuthSignIn();
}

void SignInFormModel::useAnotherEmail() {
    if (account_) account_->returnToEmailStep();
}

ProviderMarkImage::ProviderMarkImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// Can be CONSTANT in QML because the shared decoding happens once; the first call may be the one
// that does it.
bool ProviderMarkImage::decoded() const { return sharedProviderMark().has_value(); }

void ProviderMarkImage::paint(QPainter* painter) {
    const auto& mark = sharedProviderMark();
    if (!mark || size().isEmpty()) return;
    // The largest size with the mark's proportions, then centred: in an item of 30 x 20 the square
    // mark is 20 x 20 at x = 5, y = 0.
    const QSizeF fitted = QSizeF(mark->size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    // The 80-pixel image is usually drawn smaller; without this hint the scaling picks single
    // pixels and the curves turn jagged.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, *mark);
}

QString SignInRules::providerButtonTitle(const QString& oauthState) const {
    // The namespace is needed: the unqualified name would find this method first and call itself
    // without end.
    return settings::providerButtonTitle(oauthState);
}

}  // namespace velmar::settings
