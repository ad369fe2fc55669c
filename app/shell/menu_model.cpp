/*
 * Turns the controller's values into plain menu rows and an icon name, held as comparable data.
 * menuRows builds a fresh list on each call, and isBusy of the state decides there both whether
 * inserting is enabled and whether a cancel row exists; menuLabel picks its icon by the same test.
 */
#include "app/shell/menu_model.h"

namespace velmar {

namespace {

MenuRow textRow(std::string text) { return {MenuRowKind::text, std::move(text), std::nullopt, false, {}}; }

MenuRow divider() { return {MenuRowKind::divider, {}, std::nullopt, false, {}}; }

MenuRow button(std::string text, MenuAction action, bool enabled, std::string shortcut = {}) {
    return {MenuRowKind::button, std::move(text), action, enabled, std::move(shortcut)};
}

}  // namespace

std::vector<MenuRow> menuRows(const MenuInputs& inputs) {
    const bool busy = isBusy(inputs.state);
    std::vector<MenuRow> rows;
    // Offline replaces only the state's label. Busy still comes from the state, so polishing while
    // offline keeps its cancel row.
    rows.push_back(textRow(inputs.isOffline ? std::string("Velmar \u00B7 Offline")
                                            : "Velmar \u00B7 " + std::string(label(inputs.state))));
    if (inputs.lastError) rows.push_back(textRow(*inputs.lastError));
    if (inputs.inputNotice) rows.push_back(textRow("\u26A0\uFE0E " + *inputs.inputNotice));
    rows.push_back(divider());
    rows.push_back(button("Otevřít Velmar", MenuAction::openWorkspace, true));
    // A key another program holds is not offered as ours.
    rows.push_back(inputs.insertLastKeyHeldElsewhere
                       ? button("Vložit poslední diktát (Super+Shift+V používá jiný program)", MenuAction::insertLast,
                                inputs.lastTranscript.has_value() && !busy)
                       : button("Vložit poslední diktát", MenuAction::insertLast,
                                inputs.lastTranscript.has_value() && !busy, "Meta+Shift+V"));
    // Present only while busy, which moves the rows after it: find a row by its action, not by its
    // index.
    if (busy) rows.push_back(button("Zrušit diktování", MenuAction::cancel, true));
    rows.push_back(divider());
    // Command-Q's form on Linux, bound in the program's own windows (QuitShortcut).
    rows.push_back(button("Ukončit Velmar", MenuAction::quit, true, "Ctrl+Q"));
    return rows;
}

MenuLabel menuLabel(DictationState state) {
    return {isBusy(state) ? "mic.fill" : "mic", "Velmar"};
}

}  // namespace velmar
