/*
 * Turns the permission flags into the card's content: the ready line that names the hotkey, or a
 * title with one row for each missing piece. A single table supplies both the card's rows and the
 * lookup from a key back to its kind, and a filter picks the rows that the flags call for. Results
 * depend on the arguments alone, as no state is kept between calls.
 */
#include "app/settings/permission_status.h"
#include "app/hotkey/hotkey_choice.h"

namespace velmar {

namespace {

// Table order is the order on the card. A kind left out here could be neither shown nor found by
// its key.
constexpr PermissionRow kRows[] = {
    {PermissionRowKind::microphone, "mic", "Mikrofon", "Poslouchá jen při držení klávesy.", "Povolit"},
    {PermissionRowKind::accessibility, "text.cursor", "Přístupnost", "Najde textové pole a vloží do něj text.",
     "Povolit"},
    {PermissionRowKind::inputMonitoring, "keyboard", "Čtení klávesnice",
     "Rozpozná stisk a puštění klávesy. Stisky neukládá.", "Povolit"},
    {PermissionRowKind::hotkey, "arrow.clockwise", "Klávesa ještě není aktivní",
     "Čtení klávesnice se projeví až po novém spuštění.", kPermissionRestartButton},
};

bool rowShown(PermissionRowKind kind, const PermissionFlags& flags) {
    switch (kind) {
        case PermissionRowKind::microphone: return !flags.microphone;
        case PermissionRowKind::accessibility: return !flags.accessibility;
        case PermissionRowKind::inputMonitoring: return !flags.inputMonitoring;
        // Waits for all three permissions, so a card that is not ready has either permission rows
        // or this one row, never both and never none.
        case PermissionRowKind::hotkey: return flags.allGranted() && !flags.hotkeyActive;
    }
    // Reached only by a value outside the enum; without a default case, compilers can still warn
    // about an unhandled kind.
    return false;
}

}  // namespace

std::string_view rowKey(PermissionRowKind kind) {
    switch (kind) {
        case PermissionRowKind::microphone: return "microphone";
        case PermissionRowKind::accessibility: return "accessibility";
        case PermissionRowKind::inputMonitoring: return "inputMonitoring";
        case PermissionRowKind::hotkey: return "hotkey";
    }
    return {};
}

std::optional<PermissionRowKind> rowKindFromKey(std::string_view key) {
    // Compares through rowKey, so the names are spelled in one place and both directions stay in
    // step.
    for (const PermissionRow& row : kRows)
        if (rowKey(row.kind) == key) return row.kind;
    return std::nullopt;
}

PermissionCard permissionCard(const PermissionFlags& flags, std::string_view hotkeyTitle) {
    PermissionCard card;
    card.ready = flags.ready();
    if (card.ready) {
        card.title = "Velmar je připravený";
        card.subtitle = "Podržte " + hotkeyTitleInSentence(hotkeyTitle) + " a mluvte.";
        return card;
    }
    card.title = "Ještě chvilka – dokončete nastavení";
    card.subtitle = "Bez těchto oprávnění Velmar neslyší klávesu ani nemůže vložit text.";
    for (const PermissionRow& row : kRows)
        if (rowShown(row.kind, flags)) card.rows.push_back(row);
    return card;
}

}  // namespace velmar
