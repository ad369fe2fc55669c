#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/companions/agents/agent_types.h"
#include "app/companions/agents/permission_requests.h"
#include "app/overlay/overlay_companions.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"

namespace velmar::agents {

class AgentWindowFocus;

// This user's home folder and Application Support folder, as they are now.
AgentPaths currentAgentPaths();

// The notch companion that watches the coding agents Claude Code and Codex: whether each is
// working, where, how much of its five-hour limit is left, and the permission request one of them
// waits on. It never talks to the agents: it edits their settings to connect itself, reads the
// logs and the status file they write, and takes their requests through a folder of files.
// Main thread; the timers run on the injected scheduler.
class AgentMonitor final : public QObject, public AgentMonitoring {
    Q_OBJECT
    // Each agent as {"state": "working" | "done" | "idle", "cwd", "fiveHourLeft", "resetsAt"},
    // the last three only when known.
    Q_PROPERTY(QVariantMap claude READ claudeMap NOTIFY claudeChanged)
    Q_PROPERTY(QVariantMap codex READ codexMap NOTIFY codexChanged)
    Q_PROPERTY(bool claudeConnected READ claudeConnected NOTIFY claudeConnectedChanged)
    Q_PROPERTY(bool codexInstalled READ codexInstalled NOTIFY codexInstalledChanged)
    Q_PROPERTY(bool codexConnected READ codexConnected NOTIFY codexConnectedChanged)
    // {"id", "agent", "tool", "command", "project"}, empty while no request waits.
    Q_PROPERTY(QVariantMap pending READ pendingMap NOTIFY pendingChanged)

public:
    static constexpr std::chrono::milliseconds refreshInterval{2000};
    static constexpr std::chrono::milliseconds requestInterval{500};

    // `focus` brings an agent's window forward; without one, focusing does nothing.
    AgentMonitor(AgentPaths paths, const platform::Clock& clock, platform::Scheduler& scheduler,
                 AgentWindowFocus* focus = nullptr, QObject* parent = nullptr);
    ~AgentMonitor() override;

    // Refreshes at once, then every 2 s, and looks for requests every 0.5 s; a second start does
    // nothing. Nothing stops the timers again.
    void start() override;
    platform::ObservationToken observePendingPresent(std::function<void(bool)> onChange) override;
    platform::ObservationToken observeUndeliveredAnswers(std::function<void()> onUndelivered) override;

    // Reads the connection flags and both agents' status anew. The flags are announced on every
    // refresh; an agent only when its value changed.
    void refresh();
    // Shows the oldest open request, or none.
    void pollRequests();

    // Answers the request with this id ("allow", "deny" or "ask") when it is the one pending;
    // another id is ignored. False when the answer could not be written: the request stays
    // pending. After "ask" the agent's window is brought forward.
    Q_INVOKABLE bool respond(const QString& id, const QString& decision);
    // Brings forward the window in which the agent ("claude" or "codex") runs.
    Q_INVOKABLE void focus(const QString& agent);
    void focusAgent(std::string_view agent);
    // Connects the agent; the error's description, or empty on success (then refreshed).
    Q_INVOKABLE QString installClaudeHooks();
    Q_INVOKABLE QString installCodexHooks();

    const AgentStatus& claudeStatus() const { return claude_; }
    const AgentStatus& codexStatus() const { return codex_; }
    bool claudeConnected() const { return claudeConnected_; }
    bool codexInstalled() const { return codexInstalled_; }
    bool codexConnected() const { return codexConnected_; }
    const std::optional<Approval>& pendingApproval() const { return pending_; }
    const AgentPaths& paths() const { return paths_; }

    QVariantMap claudeMap() const;
    QVariantMap codexMap() const;
    QVariantMap pendingMap() const;

signals:
    void claudeChanged();
    void codexChanged();
    void claudeConnectedChanged();
    void codexInstalledChanged();
    void codexConnectedChanged();
    void pendingChanged();

private:
    template <typename... Args>
    struct Observers {
        int next = 0;
        std::map<int, std::function<void(Args...)>> callbacks;
    };

    void scheduleRefresh();
    void schedulePoll();
    void setPending(std::optional<Approval> next);
    // Runs a connect operation: its error's description, or empty after a refresh.
    QString connectAgent(void (*install)(const AgentPaths&));

    AgentPaths paths_;
    const platform::Clock& clock_;
    platform::Scheduler& scheduler_;
    AgentWindowFocus* focus_;
    PermissionRequests requests_;

    AgentStatus claude_;
    AgentStatus codex_;
    bool claudeConnected_ = false;
    bool codexInstalled_ = false;
    bool codexConnected_ = false;
    std::optional<Approval> pending_;

    bool started_ = false;
    platform::TimerHandle refreshTimer_;
    platform::TimerHandle requestTimer_;
    // Shared with the tokens, which may outlive the monitor.
    std::shared_ptr<Observers<bool>> pendingObservers_ = std::make_shared<Observers<bool>>();
    std::shared_ptr<Observers<>> undeliveredObservers_ = std::make_shared<Observers<>>();
};

}  // namespace velmar::agents
