#include "app/companions/agents/permission_requests.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/companions/agents/agent_hooks.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"

namespace velmar::agents {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::system_clock;

namespace {

constexpr auto kScriptMode = fs::perms(0755);
constexpr auto kRequestsFolderMode = fs::perms::owner_all;  // 0700: nobody else may drop an answer

// When a request file was made. The files are written once and renamed, never changed, so their
// modification time is their creation time; many Linux file systems keep no birth time at all.
std::optional<Clock::time_point> creationDate(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
}

struct Listed {
    fs::path path;
    std::string id;  // the name without extension
    std::string extension;
    std::optional<Clock::time_point> created;  // none counts as the distant past
};

std::optional<std::string> textMember(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The last component of a folder path, as the notch names a project.
std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the time changes, so a poll costs no write to the disk; before the first connect there is
// no app folder and nothing to tell.
void touchHeartbeat(const fs::path& file) {
    if (::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

std::string permissionScriptText(const fs::path& requestsFolder, const fs::path& heartbeat) {
    std::string text;
    text += "#!/bin/sh\n";
    text += "# Velmar: shows an agent's permission request in the notch and passes the answer back. Nothing is sent anywhere.\n";
    text += "agent=\"${1:-claude}\"\n";
    text += "dir=" + shellQuote(requestsFolder.string()) + "\n";
    text += "beat=" + shellQuote(heartbeat.string()) + "\n";
    text += "polled() { [ $(( $(date +%s) - $(stat -c %Y \"$beat\" 2>/dev/null || echo 0) )) -le " +
            std::to_string(kHeartbeatAge.count()) + " ]; }\n";
    // Only this user's application, and only while it looks for requests.
    text += "pgrep -x -u \"$(id -u)\" Tavrin >/dev/null && polled || exit 0\n";
    text += "mkdir -p -m 700 \"$dir\"\n";
    // The random part keeps another program from guessing the file an answer goes to.
    text += "id=\"$agent-$(date +%s)-$$-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \\n')\"\n";
    text += "cat > \"$dir/$id.tmp\" && mv \"$dir/$id.tmp\" \"$dir/$id.json\"\n";
    text += "i=0\n";
    text += "while [ $i -lt 360 ]; do\n";
    text += "  if [ -f \"$dir/$id.decision\" ]; then\n";
    text += "    d=$(cat \"$dir/$id.decision\")\n";
    text += "    mv \"$dir/$id.decision\" \"$dir/$id.done\"\n";
    text += "    case \"$d\" in\n";
    text += "      allow) printf '%s' "
            "'{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\",\"decision\":{\"behavior\":\"allow\"}}}' ;;\n";
    text += "      deny) printf '%s' "
            "'{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\",\"decision\":{\"behavior\":\"deny\","
            "\"message\":\"Zamítnuto ve Velmaru.\"}}}' ;;\n";
    text += "    esac\n";
    text += "    exit 0\n";
    text += "  fi\n";
    // Nobody will answer once the polls stop: the request goes, so that it is never shown late.
    text += "  polled || { rm -f \"$dir/$id.json\"; exit 0; }\n";
    text += "  sleep 0.3; i=$((i+1))\n";
    text += "done\n";
    text += "exit 0\n";
    return text;
}

void writePermissionScript(const AgentPaths& paths) {
    platform::createDirectories(paths.appFolder);
    platform::writeFileAtomically(paths.permissionScript(),
                                  permissionScriptText(paths.requestsFolder(), paths.pollHeartbeat()));
    platform::setPermissions(paths.permissionScript(), kScriptMode);
    platform::createDirectories(paths.requestsFolder(), kRequestsFolderMode);
    // A folder left by an earlier version may be open to others.
    platform::setPermissions(paths.requestsFolder(), kRequestsFolderMode);
}

Approval approvalFromRequest(const std::string& id, const json& input) {
    Approval approval;
    approval.id = id;
    approval.agent = id.starts_with("codex") ? "codex" : "claude";
    approval.tool = textMember(input, "tool_name").value_or("");
    if (input.is_object()) {
        if (const auto found = input.find("tool_input"); found != input.end() && found->is_object()) {
            for (const char* key : {"command", "description", "file_path"}) {
                if (auto text = textMember(*found, key)) {
                    approval.command = std::move(*text);
                    break;
                }
            }
        }
    }
    if (auto cwd = textMember(input, "cwd")) approval.project = lastPathComponent(std::move(*cwd));
    return approval;
}

PermissionRequests::PermissionRequests(AgentPaths paths) : paths_(std::move(paths)) {}

std::optional<Approval> PermissionRequests::poll(Clock::time_point now, const std::optional<Approval>& current) {
    touchHeartbeat(paths_.pollHeartbeat());
    const fs::path folder = paths_.requestsFolder();
    std::vector<Listed> listed;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        listed.push_back({path, path.stem().string(), path.extension().string(), creationDate(path)});
    }

    const auto staleBefore = now - kStaleRequestAge;
    const auto isStale = [&](const Listed& entry) { return !entry.created || *entry.created < staleBefore; };
    const auto fileOf = [&](const std::string& id, std::string_view extension) {
        return folder / (id + std::string(extension));
    };

    for (const auto& entry : listed) {
        if (entry.extension == ".done" || isStale(entry)) {
            platform::removeFile(fileOf(entry.id, ".json"));
            platform::removeFile(fileOf(entry.id, ".decision"));
            platform::removeFile(fileOf(entry.id, ".done"));
        }
    }

    std::vector<const Listed*> open;
    for (const auto& entry : listed) {
        if (entry.extension != ".json" || isStale(entry)) continue;
        if (!platform::fileExists(entry.path)) continue;  // removed just now with its answer
        if (platform::fileExists(fileOf(entry.id, ".decision")) || platform::fileExists(fileOf(entry.id, ".done")))
            continue;
        open.push_back(&entry);
    }
    std::sort(open.begin(), open.end(), [](const Listed* a, const Listed* b) {
        return *a->created != *b->created ? *a->created < *b->created : a->id < b->id;
    });

    for (const Listed* request : open) {
        if (current && current->id == request->id) {
            shownId_ = request->id;
            return current;
        }
        // A request we cannot read would otherwise hide every newer one until it is stale.
        json input;
        try {
            input = platform::parseBoundedJson(platform::readFile(request->path));
        } catch (const std::exception&) {
            continue;
        }
        if (!input.is_object()) continue;
        shownId_ = request->id;
        return approvalFromRequest(request->id, input);
    }
    shownId_.reset();
    return std::nullopt;
}

bool PermissionRequests::answer(const Approval& shown, const std::string& decision) {
    if (!shownId_ || *shownId_ != shown.id) return false;
    try {
        platform::writeFileAtomically(paths_.requestsFolder() / (shown.id + ".decision"), decision);
    } catch (const platform::FileError&) {
        return false;
    }
    shownId_.reset();
    return true;
}

}  // namespace velmar::agents
