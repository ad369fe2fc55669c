#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar::agents {

// Why connecting an agent failed, as the alert shows it: a Czech sentence, then the technical
// detail in the system's own words.
class AgentConnectError : public std::runtime_error {
public:
    AgentConnectError(const std::string& sentence, const std::string& detail);

    const std::string& sentence() const { return sentence_; }

private:
    std::string sentence_;
};

// Runs `step`; a failure of its own becomes an AgentConnectError with `sentence`, while one
// that is one already passes unchanged.
template <typename Step>
void withConnectSentence(const std::string& sentence, Step&& step) {
    try {
        step();
    } catch (const AgentConnectError&) {
        throw;
    } catch (const std::exception& error) {
        throw AgentConnectError(sentence, error.what());
    }
}

// An agent's JSON settings file, read for editing. The file is the user's: every number keeps
// the text it was written with, and a link (as dotfile managers keep them) stays a link, the
// file it points to being the one rewritten.
struct AgentSettingsFile {
    // The path the agent reads.
    std::filesystem::path path;
    // The regular file behind `path`: `path` itself unless it is a link.
    std::filesystem::path target;
    // The bytes read; none when there is no file.
    std::optional<std::string> bytes;
    // The top-level object; empty when there is no file. Numbers whose text the library would
    // not give back as written are held as binary values (see dumpAgentSettings).
    nlohmann::json content = nlohmann::json::object();
};

// Reads the settings at `path`. Throws AgentConnectError when they cannot be edited safely: a
// path that is not a regular file (a folder, a FIFO, a device) or a link that leads nowhere,
// a file that cannot be read, is not JSON, or does not hold an object. Never waits on what is
// at `path`.
AgentSettingsFile readAgentSettings(const std::filesystem::path& path);

// `content` as the file's text: pretty-printed, keys sorted, slashes plain, each number as it
// was written. Throws nlohmann::json::exception when it cannot be written as JSON.
std::string dumpAgentSettings(const nlohmann::json& content);

// Parses `text` as readAgentSettings does. Throws nlohmann::json::exception.
nlohmann::json parseAgentSettings(std::string_view text);

// Writes `text` to the file behind the settings, through a temporary file beside it.
// Throws platform::FileError.
void writeAgentSettings(const AgentSettingsFile& file, const std::string& text);

}  // namespace velmar::agents
