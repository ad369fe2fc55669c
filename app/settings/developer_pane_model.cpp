#include "app/settings/developer_pane_model.h"

#include <utility>

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/controller/permission_manager.h"
#include "app/settings/app_settings.h"

namespace velmar {

namespace {

DeveloperActions& installedActions() {
    static DeveloperActions actions;
    return actions;
}

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void setDeveloperActions(DeveloperActions actions) { installedActions() = std::move(actions); }

const DeveloperActions& developerActions() { return installedActions(); }

namespace developer {

std::vector<HotkeyOption> hotkeyOptions() {
    std::vector<HotkeyOption> options;
    for (HotkeyChoice choice : offerableHotkeys()) options.push_back({choice, std::string(title(choice))});
    return options;
}

std::string_view hotkeyStatusText(bool active) { return active ? kActiveText : kWaitingText; }

IdentifierLine identifierLine(const std::optional<std::string>& bundleIdentifier) {
    const std::string identifier = bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier : "–";
    return {"ID aplikace: " + identifier + " · Přístupnost zapne: ", std::string(kAccessibilityCommand)};
}

QString identifierMarkup(const IdentifierLine& line) {
    return QString::fromStdString(line.lead).toHtmlEscaped() + QStringLiteral("<code>") +
           QString::fromStdString(line.command).toHtmlEscaped() + QStringLiteral("</code>");
}

}  // namespace developer

DeveloperPaneModel::DeveloperPaneModel(QObject* parent) : QObject(parent) {}

QObject* DeveloperPaneModel::controllerObject() const { return controller_.data(); }

AppController* DeveloperPaneModel::controller() const { return controller_.data(); }

void DeveloperPaneModel::setController(QObject* controller) {
    auto* app = qobject_cast<AppController*>(controller);
    if (app == controller_) return;
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    controller_ = app;
    if (app) {
        AppSettings* settings = &app->settings();
        connections_ = {
            connect(settings, &AppSettings::hotkeyChanged, this, &DeveloperPaneModel::hotkeyChanged),
            connect(settings, &AppSettings::metricsEnabledChanged, this, &DeveloperPaneModel::metricsEnabledChanged),
            connect(settings, &AppSettings::transcriptDiagnosticsEnabledChanged, this,
                    &DeveloperPaneModel::transcriptDiagnosticsEnabledChanged),
            connect(settings, &AppSettings::frequencyEnabledChanged, this,
                    &DeveloperPaneModel::frequencyEnabledChanged),
            connect(app, &AppController::hotkeyActiveChanged, this, &DeveloperPaneModel::hotkeyActiveChanged),
        };
    }
    emit controllerChanged();
    emit hotkeyChanged();
    emit hotkeyActiveChanged();
    emit metricsEnabledChanged();
    emit transcriptDiagnosticsEnabledChanged();
    emit frequencyEnabledChanged();
}

QString DeveloperPaneModel::caption() const { return fromUtf8(developer::kCaption); }

QVariantList DeveloperPaneModel::hotkeyOptions() const {
    QVariantList options;
    for (const auto& option : developer::hotkeyOptions()) {
        options.append(QVariantMap{{QStringLiteral("choice"), fromUtf8(rawValue(option.choice))},
                                   {QStringLiteral("title"), QString::fromStdString(option.title)}});
    }
    return options;
}

QString DeveloperPaneModel::hotkey() const {
    return controller_ ? fromUtf8(rawValue(controller_->settings().hotkey())) : QString();
}

void DeveloperPaneModel::setHotkey(const QString& raw) {
    const auto choice = fromRaw<HotkeyChoice>(raw.toStdString());
    if (!controller_ || !choice) return;
    controller_->settings().setHotkey(*choice);
}

int DeveloperPaneModel::hotkeyIndex() const {
    if (!controller_) return -1;
    const auto cases = offerableHotkeys();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == controller_->settings().hotkey()) return static_cast<int>(i);
    }
    return -1;
}

bool DeveloperPaneModel::hotkeyActive() const { return controller_ && controller_->hotkeyActive(); }

QString DeveloperPaneModel::statusText() const { return fromUtf8(developer::hotkeyStatusText(hotkeyActive())); }

QString DeveloperPaneModel::identifierText() const {
    const auto line = developer::identifierLine(developerActions().bundleIdentifier);
    return QString::fromStdString(line.lead + line.command);
}

QString DeveloperPaneModel::identifierLead() const {
    return QString::fromStdString(developer::identifierLine(developerActions().bundleIdentifier).lead).trimmed();
}

QString DeveloperPaneModel::identifierCommand() const {
    return QString::fromStdString(developer::identifierLine(developerActions().bundleIdentifier).command);
}

QString DeveloperPaneModel::identifierMarkup() const {
    return developer::identifierMarkup(developer::identifierLine(developerActions().bundleIdentifier));
}

bool DeveloperPaneModel::metricsEnabled() const { return controller_ && controller_->settings().metricsEnabled(); }

void DeveloperPaneModel::setMetricsEnabled(bool enabled) {
    if (controller_) controller_->settings().setMetricsEnabled(enabled);
}

bool DeveloperPaneModel::transcriptDiagnosticsEnabled() const {
    return controller_ && controller_->settings().transcriptDiagnosticsEnabled();
}

void DeveloperPaneModel::setTranscriptDiagnosticsEnabled(bool enabled) {
    if (controller_) controller_->settings().setTranscriptDiagnosticsEnabled(enabled);
}

bool DeveloperPaneModel::frequencyEnabled() const { return controller_ && controller_->settings().frequencyEnabled(); }

void DeveloperPaneModel::setFrequencyEnabled(bool enabled) {
    if (controller_) controller_->settings().setFrequencyEnabled(enabled);
}

void DeveloperPaneModel::refreshPermissions() {
    if (!controller_) return;
    controller_->permissions().refresh();
    controller_->refreshHotkey();
}

void DeveloperPaneModel::relaunch() {
    if (const auto& relaunch = developerActions().relaunch) {
        relaunch();
    } else {
        log_.notice("restart asked for, but no restart is installed");
    }
}

void DeveloperPaneModel::openLatencyDiagnostics() {
    if (const auto& show = developerActions().showLatencyWindow) {
        show();
    } else {
        log_.notice("latency diagnostics asked for, but no window manager is installed");
    }
}

void DeveloperPaneModel::openHistory() {
    if (const auto& show = developerActions().showWorkspace) {
        show(WorkspaceRoute::overview);
    } else {
        log_.notice("history asked for, but no window manager is installed");
    }
}

}  // namespace velmar
