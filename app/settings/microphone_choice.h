#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/audio_input_devices.h"

namespace velmar {

// What the microphone row of the dictation pane shows, computed afresh from the controller's
// device list and the stored choice (empty: follow the system's default input).
namespace microphone_choice {

inline constexpr std::string_view systemDefaultTitle = "Systémový výchozí";
inline constexpr std::string_view disconnectedTitle = "Odpojené zařízení";
inline constexpr std::string_view virtualDefaultWarning =
    "Výchozí vstup je virtuální zařízení; bez jeho aplikace posílá ticho.";
inline constexpr std::string_view suggestionPrefix = "Použít ";

// One line of the picker: its text, shown verbatim, and the uid it stands for.
struct Entry {
    std::string title;
    std::string uid;
    bool operator==(const Entry&) const = default;
};

// The system default (tagged ""), the listed devices in their order, and the stored device
// when it is not listed, so that the picker still shows what is stored.
std::vector<Entry> entries(const std::string& chosenUID, const std::vector<AudioInputDevice>& devices,
                           const std::optional<AudioInputDevice>& defaultInput);

// A device is stored and none of the listed devices has exactly its uid.
bool storedDeviceMissing(const std::string& chosenUID, const std::vector<AudioInputDevice>& devices);

// The row's subtitle: only while the system default is followed and that default is virtual.
std::optional<std::string> warning(const std::string& chosenUID, const std::optional<AudioInputDevice>& defaultInput);

// "Obnovit" is offered while there is a notice or the stored device is missing.
bool showsRefresh(const std::optional<std::string>& notice, const std::string& chosenUID,
                  const std::vector<AudioInputDevice>& devices);

// The title of the notice's button, none without a suggestion.
std::optional<std::string> suggestionTitle(const std::optional<AudioInputDevice>& suggested);

// Tells the changes of the stored uid that count as a choice: those after the value the pane
// first showed, while it is shown, that really change the value (an assignment of the same
// uid is announced too).
class ChangeWatch {
public:
    void show(std::string uid);
    void hide();
    bool shown() const { return last_.has_value(); }
    // True when the pane marks the device as chosen.
    bool change(const std::string& uid);

private:
    std::optional<std::string> last_;
};

}  // namespace microphone_choice
}  // namespace velmar
