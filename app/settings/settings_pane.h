#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/controller/workspace_windows.h"

namespace velmar::settings {

inline constexpr std::array<SettingsPane, 6> kAllSettingsPanes{
    SettingsPane::dictation, SettingsPane::writing,  SettingsPane::account,
    SettingsPane::privacy,   SettingsPane::insights, SettingsPane::developer};

// What the settings modal shows of a pane: its heading, its sidebar symbol and the line under it.
std::string_view title(SettingsPane pane);
std::string_view symbol(SettingsPane pane);
std::string_view subtitle(SettingsPane pane);

// Exactly the six raw values name a pane.
std::optional<SettingsPane> settingsPaneFromRawValue(std::string_view raw);

// The file of the pane's view: a name in the settings module, or a path from the QML root for a
// pane of another module ("Velmar/Insights/…"); none for the panes other screens draw.
std::optional<std::string_view> paneViewFile(SettingsPane pane);
// The resource path of that file (":/qt/qml/…"); empty for none.
QString paneViewResource(SettingsPane pane);

// The pane the modal shows: no pane counts as dictation, and the developer pane only for those
// it is listed for.
SettingsPane selectedPane(const std::optional<SettingsPane>& open, bool showsDeveloper);

// One group of the sidebar: its name and its panes in order.
struct SidebarGroup {
    std::string_view name;
    std::vector<SettingsPane> panes;
    bool operator==(const SidebarGroup&) const = default;
};
std::vector<SidebarGroup> sidebarGroups(bool showsDeveloper);

// "Velmar " and the build's short version, "dev" in its place when there is none.
std::string versionText(std::string_view shortVersion);

// The hidden unlock on the version label: five Alt-clicks in a row, each less than 3 s after the
// one before. A plain click starts the count again and leaves the last time as it was.
class VersionTapGesture {
public:
    static constexpr int kUnlockTaps = 5;
    static constexpr double kMaximumGap = 3.0;

    // One click at `now` (seconds on a monotonic clock); true when this click unlocks.
    bool tap(bool optionHeld, double now);
    int taps() const { return taps_; }
    void reset();

private:
    int taps_ = 0;
    // None stands for the distant past.
    std::optional<double> lastTap_;
};

}  // namespace velmar::settings
