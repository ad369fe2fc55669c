/*
 * Lets QML call the snippet rules, which are plain C++ functions on standard strings. Each method
 * converts its arguments, calls the library function of the same name and turns the result into Qt
 * values; lists of structs become lists of maps whose keys the QML reads by name. The object holds
 * no state.
 */
#include "app/workspace/library/snippet_illustration_rules.h"

#include <QVariantMap>

#include "app/support/qt_text.h"
#include "app/workspace/library/snippet_rules.h"

namespace velmar::library {

QString SnippetIllustrationRules::displayTrigger(const QString& trigger) const {
    // The library:: prefix is needed: without it the name would find this method itself.
    return toQString(library::displayTrigger(trigger.toStdString()));
}

QVariantList SnippetIllustrationRules::triggerDemoRows(const QString& mode, const QString& trigger) const {
    // A mode text that matches no raw value counts as "anywhere" and gives no error.
    const Snippet::Mode chosen = fromRaw<Snippet::Mode>(mode.toStdString()).value_or(Snippet::Mode::anywhere);
    QVariantList rows;
    for (const TriggerDemoRow& row : library::triggerDemoRows(chosen, trigger.toStdString())) {
        rows.push_back(QVariantMap{{"lead", toQString(row.lead)},
                                   {"trigger", toQString(row.trigger)},
                                   {"tail", toQString(row.tail)},
                                   {"fires", row.fires}});
    }
    return rows;
}

QVariantList SnippetIllustrationRules::matchChips(bool tolerant) const {
    QVariantList chips;
    for (const MatchChip& chip : library::matchChips(tolerant)) {
        chips.push_back(QVariantMap{{"word", toQString(chip.word)}, {"matched", chip.matched}});
    }
    return chips;
}

double SnippetIllustrationRules::shrinkScale(double available, double natural, double minimum) const {
    return library::shrinkScale(available, natural, minimum);
}

}  // namespace velmar::library
