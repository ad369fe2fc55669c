#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "app/controller/workspace_windows.h"
#include "app/hotkey/hotkey_choice.h"
#include "platform/log/logger.h"

namespace velmar {

class AppController;

// What the developer pane reaches besides the controller: the window manager, the restart and
// the identity of the build. The application installs them once the window manager and the
// delegate exist; without them the buttons only log and the bundle identifier is unknown.
struct DeveloperActions {
    std::function<void()> showLatencyWindow;
    std::function<void(WorkspaceRoute)> showWorkspace;
    std::function<void()> relaunch;
    std::optional<std::string> bundleIdentifier;
};
void setDeveloperActions(DeveloperActions actions);
const DeveloperActions& developerActions();

namespace developer {

// The window's subtitle already says what the pane is; the caption adds only what it does not.
inline constexpr std::string_view kCaption = "Službu přepisu a limity v provozu určuje server.";
inline constexpr std::string_view kActiveText = "Globální klávesa je aktivní";
inline constexpr std::string_view kWaitingText = "Čekám na oprávnění";
// Turns on the assistive technologies, which the text field and the insertion are read through.
inline constexpr std::string_view kAccessibilityCommand =
    "gsettings set org.gnome.desktop.interface toolkit-accessibility true";

struct HotkeyOption {
    HotkeyChoice choice;
    std::string title;
};
// Every choice in declaration order, each under its own title.
std::vector<HotkeyOption> hotkeyOptions();

// The status row's text for the hotkey's state.
std::string_view hotkeyStatusText(bool active);

// The identifier line as shown: the plain lead-in and the command set in the code style.
struct IdentifierLine {
    std::string lead;
    std::string command;
};
IdentifierLine identifierLine(const std::optional<std::string>& bundleIdentifier);
// The line as Qt rich text; the identifier is escaped, only the command's style is markup.
QString identifierMarkup(const IdentifierLine& line);

}  // namespace developer

// The developer pane's view of the settings, the controller's hotkey state and its actions.
// Writes go straight to the settings model; the controller's own subscriptions do the rest.
// Main thread.
class DeveloperPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(QVariantList hotkeyOptions READ hotkeyOptions CONSTANT)
    Q_PROPERTY(QString hotkey READ hotkey WRITE setHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(int hotkeyIndex READ hotkeyIndex NOTIFY hotkeyChanged)
    Q_PROPERTY(bool hotkeyActive READ hotkeyActive NOTIFY hotkeyActiveChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY hotkeyActiveChanged)
    Q_PROPERTY(QString identifierText READ identifierText NOTIFY controllerChanged)
    Q_PROPERTY(QString identifierMarkup READ identifierMarkup NOTIFY controllerChanged)
    // The line in two parts: the lead-in and the command, shown whole and selectable on a line of its own.
    Q_PROPERTY(QString identifierLead READ identifierLead NOTIFY controllerChanged)
    Q_PROPERTY(QString identifierCommand READ identifierCommand NOTIFY controllerChanged)
    Q_PROPERTY(bool metricsEnabled READ metricsEnabled WRITE setMetricsEnabled NOTIFY metricsEnabledChanged)
    Q_PROPERTY(bool transcriptDiagnosticsEnabled READ transcriptDiagnosticsEnabled WRITE
                   setTranscriptDiagnosticsEnabled NOTIFY transcriptDiagnosticsEnabledChanged)
    Q_PROPERTY(bool frequencyEnabled READ frequencyEnabled WRITE setFrequencyEnabled NOTIFY frequencyEnabledChanged)

public:
    explicit DeveloperPaneModel(QObject* parent = nullptr);

    QObject* controllerObject() const;
    // Anything but an AppController leaves the model without one.
    void setController(QObject* controller);
    AppController* controller() const;

    QString caption() const;
    QVariantList hotkeyOptions() const;
    // The raw value of the chosen hotkey; an unknown raw value is ignored.
    QString hotkey() const;
    void setHotkey(const QString& raw);
    int hotkeyIndex() const;
    bool hotkeyActive() const;
    QString statusText() const;
    // The identifier line as plain text, without the code style's marks.
    QString identifierText() const;
    QString identifierMarkup() const;
    QString identifierLead() const;
    QString identifierCommand() const;
    bool metricsEnabled() const;
    void setMetricsEnabled(bool enabled);
    bool transcriptDiagnosticsEnabled() const;
    void setTranscriptDiagnosticsEnabled(bool enabled);
    bool frequencyEnabled() const;
    void setFrequencyEnabled(bool enabled);

    // Reads the permissions again, then lets the controller install the hotkey if it can.
    Q_INVOKABLE void refreshPermissions();
    Q_INVOKABLE void relaunch();
    Q_INVOKABLE void openLatencyDiagnostics();
    // The overview page behind the modal, which stays open.
    Q_INVOKABLE void openHistory();

signals:
    void controllerChanged();
    void hotkeyChanged();
    void hotkeyActiveChanged();
    void metricsEnabledChanged();
    void transcriptDiagnosticsEnabledChanged();
    void frequencyEnabledChanged();

private:
    QPointer<AppController> controller_;
    std::vector<QMetaObject::Connection> connections_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "settings"};
};

}  // namespace velmar
