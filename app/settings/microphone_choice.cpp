/*
 * Computes the picker lines, warning, refresh button and suggestion title of the microphone row
 * from the values passed in, keeping nothing between calls. Only ChangeWatch has state: the uid
 * last seen while the pane is shown. An empty uid stands for the system default throughout.
 */
#include "app/settings/microphone_choice.h"

#include <algorithm>

namespace velmar::microphone_choice {

std::vector<Entry> entries(const std::string& chosenUID, const std::vector<AudioInputDevice>& devices,
                           const std::optional<AudioInputDevice>& defaultInput) {
    std::vector<Entry> list;
    // Two more than the devices: the default line, and possibly the missing stored one.
    list.reserve(devices.size() + 2);
    std::string first(systemDefaultTitle);
    if (defaultInput) first += " · " + defaultInput->name;
    list.push_back({std::move(first), ""});
    for (const auto& device : devices) list.push_back({device.name, device.uid});
    // Keeps the stored uid, so the picker has a line that matches it; the title is generic because
    // only the uid is known.
    if (storedDeviceMissing(chosenUID, devices)) list.push_back({std::string(disconnectedTitle), chosenUID});
    return list;
}

bool storedDeviceMissing(const std::string& chosenUID, const std::vector<AudioInputDevice>& devices) {
    // The default is never missing. A stored uid with an empty device list is, since none_of is
    // true for an empty range.
    return !chosenUID.empty() && std::none_of(devices.begin(), devices.end(), [&chosenUID](const AudioInputDevice& d) {
        return d.uid == chosenUID;
    });
}

std::optional<std::string> warning(const std::string& chosenUID, const std::optional<AudioInputDevice>& defaultInput) {
    // A stored device silences the warning even when the default input is virtual.
    if (chosenUID.empty() && defaultInput && defaultInput->isVirtual) return std::string(virtualDefaultWarning);
    return std::nullopt;
}

bool showsRefresh(const std::optional<std::string>& notice, const std::string& chosenUID,
                  const std::vector<AudioInputDevice>& devices) {
    return notice.has_value() || storedDeviceMissing(chosenUID, devices);
}

std::optional<std::string> suggestionTitle(const std::optional<AudioInputDevice>& suggested) {
    if (!suggested) return std::nullopt;
    return std::string(suggestionPrefix) + suggested->name;
}

void ChangeWatch::show(std::string uid) { last_ = std::move(uid); }

void ChangeWatch::hide() { last_.reset(); }

bool ChangeWatch::change(const std::string& uid) {
    // After show("a"), change("a") is false, change("b") true and a second change("b") false.
    // Before show and after hide each change is ignored, and last_ stays empty.
    if (!last_ || *last_ == uid) return false;
    last_ = uid;
    return true;
}

}  // namespace velmar::microphone_choice
