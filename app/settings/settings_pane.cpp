/*
 * Maps each settings pane to what the modal needs: Czech texts, a symbol name, a view file and a
 * place in the sidebar. The lookups are stateless switches, and paneViewResource builds on
 * paneViewFile. selectedPane and sidebarGroups take the same showsDeveloper flag, so callers
 * should pass both the same value to keep the shown pane among the listed ones. VersionTapGesture
 * alone holds state: a click count and the time of the last Alt-click.
 */
#include "app/settings/settings_pane.h"

#include "app/workspace/workspace_navigation.h"

namespace velmar::settings {

std::string_view title(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::dictation: return "Diktování";
        case SettingsPane::writing: return "Psaní a formát";
        case SettingsPane::account: return "Účet a tarif";
        case SettingsPane::privacy: return "Soukromí a data";
        case SettingsPane::insights: return "Analýza";
        case SettingsPane::developer: return "Pro vývojáře";
    }
    // Reached only by a value that matches no case; without a default label, compilers that check
    // enum switches can report a pane left out here.
    return "";
}

std::string_view symbol(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::dictation: return "mic";
        case SettingsPane::writing: return "textformat";
        case SettingsPane::account: return "person.crop.circle";
        case SettingsPane::privacy: return "lock.shield";
        case SettingsPane::insights: return "trophy";
        case SettingsPane::developer: return "wrench.and.screwdriver";
    }
    return "";
}

std::string_view subtitle(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::dictation: return "Klávesa, mikrofon a indikátor.";
        case SettingsPane::writing: return "Čísla, časy a data tak, jak je píšete vy.";
        case SettingsPane::account: return "Profil, tarif a zařízení.";
        case SettingsPane::privacy: return "Co zůstává na tomto počítači a co můžete kdykoli smazat.";
        case SettingsPane::insights: return "Statistiky diktování, váš hlas a žebříček.";
        case SettingsPane::developer: return "Technické ovladače pro vývoj – zákazník je nevidí.";
    }
    return "";
}

// Inverts rawValue by scanning kAllSettingsPanes, so a pane missing from that array is never
// found. The match is exact, including case and spaces.
std::optional<SettingsPane> settingsPaneFromRawValue(std::string_view raw) {
    for (const SettingsPane pane : kAllSettingsPanes) {
        if (rawValue(pane) == raw) return pane;
    }
    return std::nullopt;
}

std::optional<std::string_view> paneViewFile(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::dictation: return "DictationPane.qml";
        case SettingsPane::writing: return "WritingPane.qml";
        case SettingsPane::privacy: return "PrivacyPane.qml";
        case SettingsPane::developer: return "DeveloperPane.qml";
        case SettingsPane::account: return "WorkspaceAccount.qml";
        case SettingsPane::insights: return "Velmar/Insights/WorkspaceInsights.qml";
    }
    return std::nullopt;
}

QString paneViewResource(SettingsPane pane) {
    const auto file = paneViewFile(pane);
    if (!file) return {};
    // A string_view need not end in a null character, so the length goes along with the pointer.
    const QString name = QString::fromUtf8(file->data(), static_cast<qsizetype>(file->size()));
    // A slash marks a path from the QML root; a bare name gets the settings module's folder.
    return name.contains(u'/') ? QStringLiteral(":/qt/qml/") + name : QStringLiteral(":/qt/qml/Velmar/Settings/") + name;
}

SettingsPane selectedPane(const std::optional<SettingsPane>& open, bool showsDeveloper) {
    const SettingsPane pane = open.value_or(SettingsPane::dictation);
    // A developer pane still open after the flag goes off falls back to dictation.
    if (pane == SettingsPane::developer && !showsDeveloper) return SettingsPane::dictation;
    return pane;
}

std::vector<SidebarGroup> sidebarGroups(bool showsDeveloper) {
    std::vector<SidebarGroup> groups{
        {"Nastavení", {SettingsPane::dictation, SettingsPane::writing}},
        {"Účet", {SettingsPane::account, SettingsPane::privacy, SettingsPane::insights}},
    };
    if (showsDeveloper) groups.push_back({"Vývoj", {SettingsPane::developer}});
    return groups;
}

std::string versionText(std::string_view shortVersion) {
    return "Velmar " + std::string(shortVersion.empty() ? std::string_view("dev") : shortVersion);
}

bool VersionTapGesture::tap(bool optionHeld, double now) {
    // The next Alt-click gives 1 whether or not lastTap_ is recent, since 0 + 1 equals a fresh
    // start.
    if (!optionHeld) {
        taps_ = 0;
        return false;
    }
    // The comparison is strict: after a click at 2, one at 4.9 continues the count, but one at 5
    // restarts it at 1. With no earlier click the count also starts at 1.
    taps_ = lastTap_ && now - *lastTap_ < kMaximumGap ? taps_ + 1 : 1;
    lastTap_ = now;
    if (taps_ < kUnlockTaps) return false;
    // lastTap_ stays set, yet another unlock still takes five more Alt-clicks.
    taps_ = 0;
    return true;
}

void VersionTapGesture::reset() {
    taps_ = 0;
    lastTap_.reset();
}

}  // namespace velmar::settings
