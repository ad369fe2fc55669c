#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "app/overlay/model/overlay_model.h"
#include "app/workspace/design/design_looks.h"

namespace velmar {

class AccountController;

// The process-wide reduce-motion setting that every view reads (DesignSettings.reduceMotion).
class DesignSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    static DesignSettings& shared();
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);

signals:
    void reduceMotionChanged();

private:
    using QObject::QObject;
    bool reduceMotion_ = false;
};

// The design system's looks for QML (DesignRules).
class DesignRules : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap buttonLook(bool primary, bool enabled, bool pressed, bool hover, bool reduceMotion) const;
    Q_INVOKABLE QVariantMap hoverLook(bool pressed, bool hovered, bool reduceMotion) const;
    Q_INVOKABLE QVariantMap statusPillLook(const QString& kind) const;
    // "qrc:" address of a symbol of our own drawing (empty for no name), and how wide its
    // strokes are at a font weight.
    Q_INVOKABLE QString symbolSource(const QString& name) const;
    Q_INVOKABLE double symbolStrokeScale(int weight) const;
    // The "file:" address of another application's icon (see appIcon), empty when none is found.
    // A bundle identifier that is null or undefined is absent.
    Q_INVOKABLE QUrl appIconSource(const QString& name, const QVariant& bundleIdentifier) const;
};

// The cursor stack the design system's hand cursor uses: the application's override cursor
// unless a test sets its own (null restores it).
CursorStack& designCursorStack();
void setDesignCursorStack(CursorStack* stack);

// Shows the pointing hand over an enabled control: `hovering` is set on enter and leave.
// Leaving the screen (hidden or destroyed) pops what it pushed.
class HandCursor : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY hoveringChanged)
    Q_PROPERTY(bool pushed READ pushed NOTIFY pushedChanged)

public:
    explicit HandCursor(QQuickItem* parent = nullptr);
    ~HandCursor() override;
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    bool pushed() const { return tracker_.pushed(); }

signals:
    void hoveringChanged();
    void pushedChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    bool hovering_ = false;
    HandCursorTracker tracker_;
};

// What the account avatar shows, from the account controller or set directly.
struct AvatarAccount {
    bool signedIn = false;
    std::optional<QString> displayName;
    std::optional<QString> avatarURL;
    std::optional<QString> email;
};

class AccountAvatarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    // The photo to load: an "https:" address only, else empty.
    Q_PROPERTY(QUrl photo READ photo NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)

public:
    explicit AccountAvatarModel(QObject* parent = nullptr);
    // Follows the controller's phase, snapshot and session for as long as both live.
    explicit AccountAvatarModel(AccountController& account, QObject* parent = nullptr);

    void setAccount(const AvatarAccount& account);
    bool signedIn() const { return account_.signedIn; }
    QString initials() const;
    QUrl photo() const;
    QString accessibleLabel() const;

signals:
    void changed();

private:
    AvatarAccount account_;
};

// The picture address an avatar may load: only "https:" with a host.
QUrl safeAvatarPhoto(const std::optional<QString>& address);

}  // namespace velmar
