#pragma once

#include <memory>

#include <QFont>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "platform/desktop/application_activation.h"
#include "platform/desktop/modal_alerts.h"

namespace velmar::overlay {

// The coding-agent views' rules for QML ("AgentRules"); each forwards to the pure function.
// Agent records and requests come as the monitor publishes them (maps, absent keys for none).
class AgentRulesObject : public QObject {
    Q_OBJECT

public:
    enum StatusLine { Limit, Connect, Hint };
    Q_ENUM(StatusLine)

    using QObject::QObject;

    Q_INVOKABLE QString activityLabel(const QString& state) const;
    // {green, opacity}
    Q_INVOKABLE QVariantMap stateDot(const QString& state) const;
    Q_INVOKABLE int statusLine(bool connected, const QVariant& fiveHourLeft) const;
    Q_INVOKABLE QString limitText(int fiveHourLeft, const QVariant& resetsAt) const;
    Q_INVOKABLE double limitFill(int fiveHourLeft) const;
    Q_INVOKABLE bool limitLow(int fiveHourLeft) const;
    Q_INVOKABLE QString rowTooltip(const QVariant& cwd) const;
    Q_INVOKABLE QString logoName(const QString& agent) const;
    Q_INVOKABLE QString approvalTitle(const QString& agent, const QString& tool) const;
    Q_INVOKABLE QString boxText(const QString& tool, const QString& command) const;
    Q_INVOKABLE int armMilliseconds() const;
    Q_INVOKABLE QString elideMiddle(const QString& text, const QFont& font, double width, int lines) const;
};

// An agent's logo from the process-wide table, fitted into the item with its aspect kept
// ("AgentLogoImage"). `present` is false when the table has no logo of that name.
class AgentLogoImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool present READ present NOTIFY nameChanged)

public:
    explicit AgentLogoImage(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    bool present() const;

    void paint(QPainter* painter) override;

signals:
    void nameChanged();

private:
    QString name_;
};

// Connecting the application to an agent from the notch: asks first in a modal alert, then has
// the monitor install the agent's hooks and reports a failure in a second alert. Process-wide;
// tests set stand-ins for the alerts and the activation.
class AgentConnection {
public:
    static AgentConnection& shared();

    // Null: the Qt dialog and the Qt application (the defaults).
    void setAlerts(platform::ModalAlerts* alerts) { alerts_ = alerts; }
    void setActivation(platform::ApplicationActivation* activation) { activation_ = activation; }

    // Claude Code's status line and permission hook; Codex's permission hook. `monitor` is the
    // agent monitor; without one there is nothing to connect.
    void connectClaude(QObject* monitor);
    void connectCodex(QObject* monitor);

private:
    AgentConnection();
    void connectAgent(QObject* monitor, const platform::ModalAlert& question, const char* install);
    platform::ModalAlerts& alerts();
    platform::ApplicationActivation& activation();

    platform::ModalAlerts* alerts_ = nullptr;
    platform::ApplicationActivation* activation_ = nullptr;
    std::unique_ptr<platform::ModalAlerts> ownAlerts_;
    std::unique_ptr<platform::ApplicationActivation> ownActivation_;
};

// The connection flows for QML ("AgentConnection"), one per engine over the shared one.
class AgentConnectionObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void connectClaude(QObject* monitor) { AgentConnection::shared().connectClaude(monitor); }
    Q_INVOKABLE void connectCodex(QObject* monitor) { AgentConnection::shared().connectCodex(monitor); }
};

}  // namespace velmar::overlay
