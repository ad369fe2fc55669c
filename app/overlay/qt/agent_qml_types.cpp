/*
 * Backs the coding-agent views in QML with three types: rules that forward to pure functions, a
 * painted logo, and the flow that connects an agent. The rule methods turn loose QML values into
 * optionals and enums on the way in and back into plain values on the way out. The connection flow
 * is one object per process; it asks in a modal alert, calls the monitor's install method by name
 * and shows a second alert if that returns an error. registerAgentTypes makes all of it importable
 * and has to run before QML that uses these types is loaded.
 */
#include "app/overlay/qt/agent_qml_types.h"

#include <QDateTime>
#include <QJSEngine>
#include <QPainter>
#include <QQmlEngine>

#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/agent_logos.h"
#include "app/overlay/view/agent_rules.h"
#include "app/support/qt_application_activation.h"
#include "app/support/qt_modal_alerts.h"

namespace velmar::overlay {

namespace {

// A monitor's optional value: absent, undefined and null all read as none.
bool present(const QVariant& value) { return value.isValid() && !value.isNull(); }

const char* const kClaudeQuestion = "Propojit Velmar s Claude Code?";
// The user agrees to this text before the install runs, so a change in what the install writes or
// reads has to be reflected here. The same goes for the Codex text below.
const char* const kClaudeDetails =
    "Velmar přidá do Claude Code (~/.claude/settings.json, původní nastavení zálohuje) skript stavového řádku a "
    "hook pro žádosti o povolení. V notchi pak uvidíte zbývající limit a žádosti schválíte rovnou odsud. Čte jen "
    "limity, název projektu a text žádosti, žádné prompty ani kód, a nic nikam neposílá.";
const char* const kCodexQuestion = "Schvalovat žádosti ChatGPT z notche?";
const char* const kCodexDetails =
    "Velmar přidá do Codexu hook pro žádosti o povolení (~/.codex/hooks.json, původní soubor zálohuje). Codex ho "
    "spustí, až ho jednou potvrdíte jako důvěryhodný (v Codexu příkaz /hooks). Velmar čte jen text žádosti a nic "
    "nikam neposílá.";

}  // namespace

// MARK: rules

QString AgentRulesObject::activityLabel(const QString& state) const {
    return agentActivityLabel(agentActivityFromRaw(state));
}

// The keys are what QML reads by name; renaming one breaks the views without a compile error.
QVariantMap AgentRulesObject::stateDot(const QString& state) const {
    const AgentStateDot dot = agentStateDot(agentActivityFromRaw(state));
    return {{"green", dot.green}, {"opacity", dot.opacity}};
}

// Only the presence of the limit counts, not its size: 0 left is a value and is not treated as
// missing. The switch has no default, so a compiler can warn when the pure enum gains a value.
int AgentRulesObject::statusLine(bool connected, const QVariant& fiveHourLeft) const {
    switch (agentStatusLine(connected, present(fiveHourLeft))) {
        case AgentStatusLine::limit: return Limit;
        case AgentStatusLine::connect: return Connect;
        case AgentStatusLine::hint: break;
    }
    return Hint;
}

QString AgentRulesObject::limitText(int fiveHourLeft, const QVariant& resetsAt) const {
    std::optional<QDateTime> reset;
    if (present(resetsAt)) reset = resetsAt.toDateTime();
    return agentLimitText(fiveHourLeft, reset);
}

double AgentRulesObject::limitFill(int fiveHourLeft) const { return agentLimitFill(fiveHourLeft); }

bool AgentRulesObject::limitLow(int fiveHourLeft) const { return agentLimitLow(fiveHourLeft); }

// A missing directory is passed on as none rather than as an empty string, so the pure rule can
// tell the two apart.
QString AgentRulesObject::rowTooltip(const QVariant& cwd) const {
    return agentRowTooltip(present(cwd) ? std::optional(cwd.toString()) : std::nullopt);
}

QString AgentRulesObject::logoName(const QString& agent) const { return agentLogoName(agent); }

QString AgentRulesObject::approvalTitle(const QString& agent, const QString& tool) const {
    // The namespace is needed: unqualified, the name would find this member function and call it
    // again without end.
    return velmar::approvalTitle(agent, tool);
}

QString AgentRulesObject::boxText(const QString& tool, const QString& command) const {
    return approvalBoxText(tool, command);
}

int AgentRulesObject::armMilliseconds() const { return kApprovalArmMilliseconds; }

QString AgentRulesObject::elideMiddle(const QString& text, const QFont& font, double width, int lines) const {
    return elideMiddleLines(text, font, width, lines);
}

// MARK: logo

AgentLogoImage::AgentLogoImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// Setting the same name again neither notifies nor repaints. The one signal also serves `present`,
// which depends on the name.
void AgentLogoImage::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit nameChanged();
    update();
}

bool AgentLogoImage::present() const { return sharedAgentLogos().contains(name_); }

void AgentLogoImage::paint(QPainter* painter) {
    const QImage image = sharedAgentLogos().image(name_);
    const QSizeF box = size();
    // An unknown name gives a null image, and an item without area has nothing to fill; both draw
    // nothing.
    if (image.isNull() || box.isEmpty()) return;
    // Scales up as well as down and centres the result: an image of 200 x 100 in a 40 x 40 item
    // becomes 40 x 20 and starts at y (40 - 20) / 2 = 10.
    const QSizeF fitted = QSizeF(image.size()).scaled(box, Qt::KeepAspectRatio);
    const QRectF target((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

// MARK: connecting

AgentConnection::AgentConnection() = default;

// Built at the first call and kept until the process ends, so QML objects of several engines share
// the same alerts.
AgentConnection& AgentConnection::shared() {
    static AgentConnection instance;
    return instance;
}

platform::ModalAlerts& AgentConnection::alerts() {
    if (alerts_) return *alerts_;
    if (!ownAlerts_) ownAlerts_ = std::make_unique<QtModalAlerts>();
    return *ownAlerts_;
}

platform::ApplicationActivation& AgentConnection::activation() {
    if (activation_) return *activation_;
    if (!ownActivation_) ownActivation_ = std::make_unique<QtApplicationActivation>();
    return *ownActivation_;
}

void AgentConnection::connectClaude(QObject* monitor) {
    // The order of the buttons matters: connectAgent takes index 0 as consent, so "Propojit" must
    // stay first.
    connectAgent(monitor, {kClaudeQuestion, kClaudeDetails, {"Propojit", "Zrušit"}}, "installClaudeHooks");
}

void AgentConnection::connectCodex(QObject* monitor) {
    connectAgent(monitor, {kCodexQuestion, kCodexDetails, {"Propojit", "Zrušit"}}, "installCodexHooks");
}

// Runs to the end before it returns, alerts included. The monitor is checked first, so without one
// the user is not asked at all.
void AgentConnection::connectAgent(QObject* monitor, const platform::ModalAlert& question, const char* install) {
    if (!monitor) return;
    // Before the question, so that the alert does not open behind another application's window.
    activation().activateIgnoringOtherApps();
    // Only "Propojit" goes on; "Zrušit" and a closed alert change nothing.
    if (alerts().run(question) != std::optional<std::size_t>(0)) return;
    QString error;
    // The direct connection runs the method before invokeMethod returns, which is what makes its
    // result available here. The call yields false if the monitor has no invokable method of that
    // name and result type, and the user then gets a message instead of silence.
    if (!QMetaObject::invokeMethod(monitor, install, Qt::DirectConnection, Q_RETURN_ARG(QString, error))) {
        error = QStringLiteral("Monitor agentů neumí propojení.");
    }
    // An empty string is success and shows nothing more; the panel learns of the new state from
    // the monitor.
    if (error.isEmpty()) return;
    // No button labels are given and the answer is ignored, as there is nothing left to decide.
    alerts().run({"Propojení se nepovedlo", error.toStdString(), {}});
}

void registerAgentTypes() {
    // The factory runs once per engine, and the engine owns the object it returns, so each engine
    // needs a new one. For the connection type that object is only a thin front to the shared
    // instance.
    qmlRegisterSingletonType<AgentRulesObject>(kNativeUri, 1, 0, "AgentRules",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new AgentRulesObject; });
    qmlRegisterType<AgentLogoImage>(kNativeUri, 1, 0, "AgentLogoImage");
    qmlRegisterSingletonType<AgentConnectionObject>(kNativeUri, 1, 0, "AgentConnection",
                                                    [](QQmlEngine*, QJSEngine*) -> QObject* { return new AgentConnectionObject; });
}

}  // namespace velmar::overlay
