import QtQuick
import Velmar.Design as Design
import Velmar.Settings.Native

// How dictated text is written out: the grammar rule (always on), paragraphs, and the rules for
// numbers, times and dates with their styles chosen by sample.
Column {
    id: root
    objectName: "writingPane"
    required property var controller

    width: parent ? parent.width : implicitWidth
    spacing: 24

    WritingPaneModel {
        id: pane
        controller: root.controller
    }

    SettingsGroup {
        objectName: "grammarGroup"
        title: "Gramatika"

        SettingsRow {
            objectName: "sentenceRow"
            symbol: "text.badge.checkmark"
            title: "Věty, čárky a velká písmena"
            subtitle: "Pauza na rozmyšlenou nerozbije větu, po čárce malé písmeno, tečka na konci. Vždy zapnuto, bez zdržení."
            divider: true

            Design.DesignSymbol {
                objectName: "sentenceCheck"
                name: "checkmark.circle.fill"
                pointSize: 18
                color: Design.Palette.accent
            }
        }

        SettingsRow {
            objectName: "paragraphRow"
            symbol: "paragraphsign"
            title: "Chytře dělit do odstavců"
            subtitle: "Delší pauza nebo „takže / jinak / mimochodem“ začne nový odstavec. E‑mail plně, chat střídmě, Přímý nikdy."
            divider: false

            RowToggle {
                objectName: "paragraphToggle"
                label: "Chytře dělit do odstavců"
                checked: pane.settings ? pane.settings.paragraphSplitting : false
                onToggled: (on) => pane.settings.paragraphSplitting = on
            }
        }
    }

    SettingsGroup {
        objectName: "numbersGroup"
        title: "Čísla, časy a data"

        SettingsRow {
            objectName: "normalizationRow"
            symbol: "textformat.123"
            title: "Chytře zapisovat čísla, časy a data"
            subtitle: "„v půl desáté“ → 9:30 · „dvě stě padesát korun“ → 250 Kč"
            divider: true

            RowToggle {
                objectName: "normalizationToggle"
                label: "Chytře zapisovat čísla, časy a data"
                checked: pane.normalizationEnabled
                onToggled: (on) => pane.normalizationEnabled = on
            }
        }

        // The details keep their values while the master switch is off; they only rest.
        Column {
            id: details
            objectName: "normalizationDetails"
            width: parent.width
            enabled: pane.normalizationEnabled
            opacity: enabled ? 1.0 : 0.55

            SettingsRow {
                objectName: "timeRow"
                symbol: "clock"
                title: "Čas"
                divider: true

                SampleChoice {
                    objectName: "timeChoice"
                    options: pane.timeOptions
                    selection: pane.timeStyle
                    onChosen: (id) => pane.timeStyle = id
                }
            }

            SettingsRow {
                objectName: "dateRow"
                symbol: "calendar"
                title: "Datum"
                divider: true

                SampleChoice {
                    objectName: "dateChoice"
                    options: pane.dateOptions
                    selection: pane.dateStyle
                    onChosen: (id) => pane.dateStyle = id
                }
            }

            SettingsRow {
                objectName: "smallNumbersRow"
                symbol: "3.circle"
                title: "Malá čísla psát číslicí"
                subtitle: "„mám tři děti“ → „mám 3 děti“"
                divider: true

                RowToggle {
                    objectName: "smallNumbersToggle"
                    label: "Malá čísla psát číslicí"
                    checked: pane.smallNumbersAsDigits
                    onToggled: (on) => pane.smallNumbersAsDigits = on
                }
            }

            SettingsRow {
                objectName: "currencyRow"
                symbol: "percent"
                title: "Kč a % používat jako značky"
                subtitle: "„250 korun“ → „250 Kč“, „deset procent“ → „10 %“"
                divider: false

                RowToggle {
                    objectName: "currencyToggle"
                    label: "Kč a % používat jako značky"
                    checked: pane.currencyAndPercent
                    onToggled: (on) => pane.currencyAndPercent = on
                }
            }
        }
    }
}
