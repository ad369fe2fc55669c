import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The receipt tab of the insights pane: the period switch, the printer with the copy and
// print-again buttons and the receipt, and the weekly summary panel. Everything is read from
// the model made here from the controller; the tab keeps only view state and the week last
// printed on its own ("receiptPrintedWeek"). `openAccount` is given by the pane; nothing here
// calls it.
Item {
    id: root
    objectName: "weeklyReceiptInsights"
    required property var controller
    property var openAccount
    property bool reduceMotion: DesignSettings.reduceMotion
    // The IANA zone the weeks are counted in; empty: the machine's.
    property string timeZone: ""

    // The paper's text colours.
    readonly property color paperInk: Qt.rgba(0.13, 0.13, 0.13, 1)
    readonly property color paperSoft: Qt.rgba(0.45, 0.45, 0.45, 1)

    implicitWidth: 680
    implicitHeight: stack.implicitHeight

    WeeklyReceiptModel {
        id: receipt
        objectName: "weeklyReceiptModel"
        controller: root.controller
        timeZone: root.timeZone
        // A new print identity replaces the printer by a fresh one, which prints again.
        onPrintKeyChanged: {
            printer.active = false;
            printer.active = true;
        }
    }
    Component.onCompleted: receipt.appear()

    Column {
        id: stack
        width: root.width
        spacing: 18

        ReceiptPeriodSwitch {
            anchors.horizontalCenter: parent.horizontalCenter
            periods: receipt.periods
            period: receipt.period
            reduceMotion: root.reduceMotion
            onChosen: (id) => receipt.choosePeriod(id)
        }

        // The printer with its controls and paper, built afresh for every print identity.
        Loader {
            id: printer
            objectName: "receiptPrinterHolder"
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: ReceiptPrinter {
                animate: receipt.animatePrint
                controller: root.controller
                reduceMotion: root.reduceMotion
                controls: Row {
                    objectName: "receiptControls"
                    spacing: 10
                    Design.TavrinButton {
                        objectName: "copyContextButton"
                        spacing: 5
                        labelObjectName: "buttonTitle"
                        symbolObjectName: "buttonSymbol"
                        primary: true
                        text: receipt.copied ? "Zkopírováno, vlož do Claude (Ctrl+V)" : "Zkopírovat kontext pro Claude"
                        symbol: receipt.copied ? "checkmark" : "doc.on.doc"
                        onClicked: receipt.copyContext()
                    }
                    Design.TavrinButton {
                        objectName: "printAgainButton"
                        spacing: 5
                        labelObjectName: "buttonTitle"
                        symbolObjectName: "buttonSymbol"
                        primary: false
                        text: "Vytisknout znovu"
                        symbol: "printer"
                        onClicked: receipt.reprint()
                    }
                }
                paper: ReceiptPaper {
                    heading: receipt.heading
                    stamp: receipt.dateRange
                    stats: receipt.stats
                    summary: receipt.summary
                    link: ""
                    ink: root.paperInk
                    soft: root.paperSoft
                }
            }
        }

        WeeklySummaryPanel {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(460, stack.width)
            model: receipt
            reduceMotion: root.reduceMotion
        }
    }
}
