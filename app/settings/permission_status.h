#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// What the status card at the top of the dictation pane reads.
struct PermissionFlags {
    bool microphone = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    bool hotkeyActive = false;

    bool allGranted() const { return microphone && accessibility && inputMonitoring; }
    // Dictation works: every permission and the installed hotkey.
    bool ready() const { return allGranted() && hotkeyActive; }
};

enum class PermissionRowKind { microphone, accessibility, inputMonitoring, hotkey };

// "microphone", "accessibility", "inputMonitoring", "hotkey": how the view names a row.
std::string_view rowKey(PermissionRowKind kind);
std::optional<PermissionRowKind> rowKindFromKey(std::string_view key);

// One missing piece with the button that fixes it.
struct PermissionRow {
    PermissionRowKind kind;
    std::string_view symbol;
    std::string_view title;
    std::string_view explanation;
    std::string_view button;
};

struct PermissionCard {
    bool ready = false;
    std::string title;
    std::string subtitle;
    // Empty when ready; otherwise at least one.
    std::vector<PermissionRow> rows;
};

// The card for these flags; the ready line names the chosen hotkey.
PermissionCard permissionCard(const PermissionFlags& flags, std::string_view hotkeyTitle);

inline constexpr std::string_view kPermissionHelpLabel = "Potíže s oprávněním?";
inline constexpr std::string_view kPermissionHelpText =
    "Je v nastavení prostředí vše zapnuté, ale tady stále něco chybí? Přístupnost potřebuje zapnuté asistenční "
    "technologie (sběrnici AT-SPI) a čtení klávesnice sezení X11; po změně Velmar restartujte.";
inline constexpr std::string_view kPermissionRecheckButton = "Zkontrolovat znovu";
inline constexpr std::string_view kPermissionRestartButton = "Restartovat Velmar";

// The card's own view state: whether a row's button was pressed (the help section shows) and
// whether the help is expanded.
struct PermissionHelpState {
    bool attempted = false;
    bool help = false;

    void rowButtonPressed() { attempted = true; }
    // The last missing permission arriving hides and collapses the help; losing one changes nothing.
    void allGrantedChanged(bool wasGranted, bool nowGranted) {
        if (!wasGranted && nowGranted) attempted = help = false;
    }
};

}  // namespace velmar
