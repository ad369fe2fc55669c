/*
 * Bridges the plain C++ looks to QML. DesignRules copies each look struct into a map whose keys
 * are the names QML reads, and DesignSettings holds the shared reduce-motion flag. HandCursor
 * feeds hover changes to a tracker and reports its state through signals, using the stack that
 * designCursorStack() returned when it was built. AccountAvatarModel copies what it needs from the
 * account controller into one struct and derives its properties from that copy on each read.
 */
#include "app/workspace/design/design_qml_objects.h"

#include <QColor>

#include "app/account/account_controller.h"
#include "app/workspace/design/app_icons.h"
#include "app/workspace/design/design_symbols.h"
#include "app/overlay/qt/qt_cursor_stack.h"

namespace velmar {

DesignSettings& DesignSettings::shared() {
    // Created on the first call and not deleted, so a view that reads it late during shutdown
    // still finds a live object.
    static DesignSettings* settings = new DesignSettings;
    return *settings;
}

void DesignSettings::setReduceMotion(bool on) {
    // An unchanged value emits nothing, which keeps bindings from being evaluated again for no
    // reason.
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
}

// A field added to ButtonLook reaches QML only when it gets a key here.
QVariantMap DesignRules::buttonLook(bool primary, bool enabled, bool pressed, bool hover, bool reduceMotion) const {
    const ButtonLook look = tavrinButtonLook(primary, enabled, pressed, hover, reduceMotion);
    return {{"fontWeight", int(look.fontWeight)},
            {"fontSize", look.fontSize},
            {"horizontalPadding", look.horizontalPadding},
            {"verticalPadding", look.verticalPadding},
            {"cornerRadius", look.cornerRadius},
            {"fill", look.fill},
            {"border", look.border},
            {"opacity", look.opacity},
            {"scale", look.scale},
            {"animationMs", look.animationMs}};
}

QVariantMap DesignRules::hoverLook(bool pressed, bool hovered, bool reduceMotion) const {
    const HoverLook look = hoverBodyLook(pressed, hovered, reduceMotion);
    return {{"fill", look.fill},
            {"cornerRadius", look.cornerRadius},
            {"opacity", look.opacity},
            {"animationMs", look.animationMs}};
}

QVariantMap DesignRules::statusPillLook(const QString& kind) const {
    // An unknown name falls back to the record look. The namespace is spelled out because the
    // member of the same name would hide the free function.
    const StatusPillLook look = velmar::statusPillLook(statusPillKind(kind).value_or(StatusPillKind::record));
    return {{"symbol", look.symbol},
            {"fill", look.fill},
            {"rim", look.rim},
            {"symbolColor", look.symbolColor},
            {"animates", look.animates}};
}

// Without the qualifier this would call itself without end.
QString DesignRules::symbolSource(const QString& name) const { return velmar::symbolSource(name); }

double DesignRules::symbolStrokeScale(int weight) const { return velmar::symbolStrokeScale(weight); }

QUrl DesignRules::appIconSource(const QString& name, const QVariant& bundleIdentifier) const {
    std::optional<QString> bundle;
    // An undefined value from QML arrives as an invalid variant and null as a null one; both leave
    // the bundle absent.
    if (bundleIdentifier.isValid() && !bundleIdentifier.isNull()) bundle = bundleIdentifier.toString();
    const QString file = appIcon(name, bundle);
    return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}

namespace {
CursorStack* overrideStack = nullptr;
}

CursorStack& designCursorStack() {
    static QtCursorStack application;
    return overrideStack ? *overrideStack : application;
}

// Affects only hand cursors built afterwards, because each keeps a reference to the stack it got
// in its constructor. For the same reason the given stack must outlive them.
void setDesignCursorStack(CursorStack* stack) { overrideStack = stack; }

HandCursor::HandCursor(QQuickItem* parent) : QQuickItem(parent), tracker_(designCursorStack()) {}

HandCursor::~HandCursor() { tracker_.disappear(); }

void HandCursor::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    // Kept to compare afterwards: entering a disabled control changes `hovering` but pushes
    // nothing, so pushedChanged must not be emitted.
    const bool before = tracker_.pushed();
    // The control's enabled state is read on enter only, as the hover report arrives.
    const QQuickItem* control = parentItem();
    // The parent is the control being hovered; without one, the item's own enabled state counts.
    tracker_.hover(hovering, control ? control->isEnabled() : isEnabled());
    emit hoveringChanged();
    if (before != tracker_.pushed()) emit pushedChanged();
}

void HandCursor::itemChange(ItemChange change, const ItemChangeData& value) {
    // The change type is tested first because the data is a union, where boolValue and window are
    // each valid for their own change only.
    if ((change == ItemVisibleHasChanged && !value.boolValue) || (change == ItemSceneChange && !value.window)) {
        const bool before = tracker_.pushed();
        tracker_.disappear();
        if (before) emit pushedChanged();
    }
    // The base class needs the change as well; it emits windowChanged() from here.
    QQuickItem::itemChange(change, value);
}

AccountAvatarModel::AccountAvatarModel(QObject* parent) : QObject(parent) {}

AccountAvatarModel::AccountAvatarModel(AccountController& account, QObject* parent) : QObject(parent) {
    // Becomes null when the controller is destroyed, while the connections end with whichever of
    // the two objects goes first.
    QPointer<AccountController> source(&account);
    auto follow = [this, source] {
        if (!source) return;
        // Starts empty on each signal, so a name or photo missing from the new snapshot doesn't
        // linger from the last one.
        AvatarAccount seen;
        seen.signedIn = source->phase().isSignedIn();
        if (const auto& snapshot = source->snapshot()) {
            if (snapshot->displayName) seen.displayName = QString::fromStdString(*snapshot->displayName);
            if (snapshot->avatarURL) seen.avatarURL = QString::fromStdString(*snapshot->avatarURL);
        }
        if (const auto email = source->sessionEmail()) seen.email = QString::fromStdString(*email);
        setAccount(seen);
    };
    connect(&account, &AccountController::phaseChanged, this, follow);
    connect(&account, &AccountController::snapshotChanged, this, follow);
    connect(&account, &AccountController::sessionChanged, this, follow);
    // Fills the model at once, without waiting for the first signal.
    follow();
}

void AccountAvatarModel::setAccount(const AvatarAccount& account) {
    account_ = account;
    // Emitted even for an equal account, so each controller signal makes QML read all the
    // properties again.
    emit changed();
}

QString AccountAvatarModel::initials() const {
    // Signed out gives an empty string, not the "?" that accountInitials returns for an account
    // without name and e-mail.
    return account_.signedIn ? accountInitials(account_.displayName, account_.email) : QString();
}

QUrl AccountAvatarModel::photo() const { return account_.signedIn ? safeAvatarPhoto(account_.avatarURL) : QUrl(); }

QString AccountAvatarModel::accessibleLabel() const {
    if (!account_.signedIn) return QStringLiteral("Nepřihlášeno");
    return QStringLiteral("Účet ") + account_.email.value_or(QString());
}

QUrl safeAvatarPhoto(const std::optional<QString>& address) {
    if (!address) return {};
    // Strict mode makes a malformed address invalid, where the default mode would try to repair
    // it. An address with another scheme, or with no host, also ends as an empty URL.
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return {};
    return url;
}

}  // namespace velmar
