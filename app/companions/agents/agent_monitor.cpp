/*
 * Keeps the state of two coding agents by polling files, and carries the user's answers back to
 * them. Two self-renewing timers drive it: one runs refresh, which rebuilds both agents' statuses,
 * the other runs pollRequests, which updates the pending request. After construction pending_
 * changes in setPending alone, so the Qt signal and the registered callbacks go out together, in
 * that order. respond clears a request only once its answer was written. Bringing a window forward
 * relies on the working folder that the last refresh stored.
 */
#include "app/companions/agents/agent_monitor.h"

#include <utility>
#include <vector>

#include <QDateTime>

#include "app/companions/agents/agent_hooks.h"
#include "app/companions/agents/agent_session_status.h"
#include "app/companions/agents/agent_window_focus.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"

namespace velmar::agents {
namespace {

QString stateName(AgentState state) {
    switch (state) {
        case AgentState::working: return QStringLiteral("working");
        case AgentState::done: return QStringLiteral("done");
        // Leaves the switch for the return below, which also covers a value outside the
        // enumerators.
        case AgentState::idle: break;
    }
    return QStringLiteral("idle");
}

// Unknown values get no key at all, so a reader tells "unknown" from zero by the key's presence.
QVariantMap toMap(const AgentStatus& status) {
    QVariantMap map{{"state", stateName(status.state)}};
    if (status.cwd) map.insert("cwd", QString::fromStdString(*status.cwd));
    if (status.fiveHourLeft) map.insert("fiveHourLeft", *status.fiveHourLeft);
    if (status.resetsAt) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(status.resetsAt->time_since_epoch());
        map.insert("resetsAt", QDateTime::fromMSecsSinceEpoch(ms.count()));
    }
    return map;
}

template <typename Callbacks, typename... Args>
void notify(const Callbacks& callbacks, Args... args) {
    // By key: a callback may end its own observation or another one, which is then not called.
    std::vector<typename Callbacks::key_type> keys;
    for (const auto& entry : callbacks) keys.push_back(entry.first);
    for (const auto key : keys) {
        const auto found = callbacks.find(key);
        if (found == callbacks.end()) continue;
        // A copy, because a callback that ends its own observation erases the map entry while it
        // is still running.
        const auto callback = found->second;
        callback(args...);
    }
}

}  // namespace

AgentPaths currentAgentPaths() {
    // With no home folder known the root stands in, which makes the data folder's fallback
    // /.local/share.
    const auto home = platform::homeDirectory().value_or("/");
    return AgentPaths(home, platform::applicationSupportDirectory().value_or(home / ".local" / "share"));
}

// requests_ is built from the member paths_, as the parameter is already moved from; paths_ must
// therefore stay declared before it. The clock and the scheduler are held by reference and must
// outlive the monitor.
AgentMonitor::AgentMonitor(AgentPaths paths, const platform::Clock& clock, platform::Scheduler& scheduler,
                           AgentWindowFocus* focus, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), clock_(clock), scheduler_(scheduler), focus_(focus), requests_(paths_) {}

AgentMonitor::~AgentMonitor() {
    // Both callbacks capture this, so neither may fire once the monitor is gone.
    refreshTimer_.cancel();
    requestTimer_.cancel();
}

void AgentMonitor::start() {
    if (started_) return;
    started_ = true;
    refresh();
    scheduleRefresh();
    schedulePoll();
}

void AgentMonitor::scheduleRefresh() {
    // Each run arms its successor and stores the new handle, so the destructor cancels whichever
    // timer is waiting.
    refreshTimer_ = scheduler_.schedule(refreshInterval, [this] {
        // The next one first, so that the cadence does not drift by the refresh's own time.
        scheduleRefresh();
        refresh();
    });
}

void AgentMonitor::schedulePoll() {
    requestTimer_ = scheduler_.schedule(requestInterval, [this] {
        schedulePoll();
        pollRequests();
    });
}

platform::ObservationToken AgentMonitor::observePendingPresent(std::function<void(bool)> onChange) {
    const int key = pendingObservers_->next++;
    // Copied rather than moved, since the next line still calls it. The observer thus hears the
    // current state before it holds its token.
    pendingObservers_->callbacks.emplace(key, onChange);
    onChange(pending_.has_value());
    return platform::ObservationToken([weak = std::weak_ptr(pendingObservers_), key] {
        if (auto observers = weak.lock()) observers->callbacks.erase(key);
    });
}

// Unlike observePendingPresent this makes no first call: a failed delivery is an event, with no
// current value to report.
platform::ObservationToken AgentMonitor::observeUndeliveredAnswers(std::function<void()> onUndelivered) {
    const int key = undeliveredObservers_->next++;
    undeliveredObservers_->callbacks.emplace(key, std::move(onUndelivered));
    return platform::ObservationToken([weak = std::weak_ptr(undeliveredObservers_), key] {
        if (auto observers = weak.lock()) observers->callbacks.erase(key);
    });
}

void AgentMonitor::refresh() {
    const auto script = paths_.statusLineScript();
    // Without the script the settings are not read at all.
    claudeConnected_ = platform::fileExists(script) && claudeHookInstalled(script, paths_.claudeSettings());
    emit claudeConnectedChanged();
    // Only the script's file name is looked for, so a hook naming the same script in another
    // folder counts too.
    codexConnected_ = codexHookInstalled(paths_.permissionScript().filename().string(), paths_.codexHooks());
    emit codexConnectedChanged();

    const auto now = clock_.wallNow();
    const auto newestClaude = newestFile(paths_.claudeProjects(), 2, "jsonl");
    // Built from nothing on each refresh, so a limit or folder that is no longer found disappears
    // instead of lingering.
    AgentStatus claude;
    claude.state = activityState(newestClaude, now);
    if (newestClaude) claude.cwd = claudeCwd(newestClaude->file);
    // Applied after the log, so that a project folder named in the status file replaces the log's.
    if (claudeConnected_) applyStatusFile(paths_.statusFile(), claude);
    if (claude != claude_) {
        claude_ = std::move(claude);
        emit claudeChanged();
    }

    codexInstalled_ = platform::fileExists(paths_.codexFolder());
    emit codexInstalledChanged();
    // Once Codex is gone its row keeps what it last showed.
    if (!codexInstalled_) return;
    const auto newestCodex = newestCodexSession(paths_.codexSessions(), now);
    AgentStatus codex;
    codex.state = activityState(newestCodex, now);
    if (newestCodex) {
        codex.cwd = codexCwd(newestCodex->file);
        if (const auto limit = codexLimits(newestCodex->file)) {
            codex.fiveHourLeft = limit->percentLeft;
            codex.resetsAt = limit->resetsAt;
        }
    }
    if (codex != codex_) {
        codex_ = std::move(codex);
        emit codexChanged();
    }
}

void AgentMonitor::pollRequests() {
    auto next = requests_.poll(clock_.wallNow(), pending_);
    // Polls that find the same request stay silent; otherwise observers would be called twice a
    // second.
    if (next != pending_) setPending(std::move(next));
}

void AgentMonitor::setPending(std::optional<Approval> next) {
    // Stored before anyone is told, so a listener that reads the pending request back sees the new
    // one.
    pending_ = std::move(next);
    emit pendingChanged();
    notify(pendingObservers_->callbacks, pending_.has_value());
}

bool AgentMonitor::respond(const QString& id, const QString& decision) {
    // Only the request the answer was drawn for: a newer one is never answered by it.
    if (!pending_ || pending_->id != id.toStdString()) return true;
    // A copy, because setPending empties pending_ and the agent's name is still needed after it.
    const Approval shown = *pending_;
    if (!requests_.answer(shown, decision.toStdString())) {
        notify(undeliveredObservers_->callbacks);
        return false;
    }
    setPending(std::nullopt);
    if (decision == QLatin1String("ask")) focusAgent(shown.agent);
    return true;
}

void AgentMonitor::focus(const QString& agent) { focusAgent(agent.toStdString()); }

void AgentMonitor::focusAgent(std::string_view agent) {
    if (!focus_) return;
    // Any name other than "codex" takes its folder from claude_.
    const AgentStatus& status = agent == "codex" ? codex_ : claude_;
    std::optional<std::string> project;
    // "/home/a/notes" gives "notes", which picks the window; without a known folder no project is
    // passed.
    if (status.cwd) project = lastPathComponent(*status.cwd);
    focus_->focusAgent(agent, project);
}

// Turns a thrown std::exception into its text and then skips the refresh, so the flags stay as
// they were. On success the refresh shows the new connection without waiting for the timer.
QString AgentMonitor::connectAgent(void (*install)(const AgentPaths&)) {
    try {
        install(paths_);
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
    refresh();
    return {};
}

// The agents:: prefix is needed: the member of the same name would otherwise hide the free
// function.
QString AgentMonitor::installClaudeHooks() { return connectAgent(&agents::installClaudeHooks); }
QString AgentMonitor::installCodexHooks() { return connectAgent(&agents::installCodexHooks); }

QVariantMap AgentMonitor::claudeMap() const { return toMap(claude_); }
QVariantMap AgentMonitor::codexMap() const { return toMap(codex_); }

QVariantMap AgentMonitor::pendingMap() const {
    if (!pending_) return {};
    QVariantMap map{{"id", QString::fromStdString(pending_->id)},
                    {"agent", QString::fromStdString(pending_->agent)},
                    {"tool", QString::fromStdString(pending_->tool)},
                    {"command", QString::fromStdString(pending_->command)}};
    // The project is optional, so its key is missing rather than empty when the request gave none.
    if (pending_->project) map.insert("project", QString::fromStdString(*pending_->project));
    return map;
}

}  // namespace velmar::agents
