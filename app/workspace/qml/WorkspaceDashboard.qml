import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native

// The overview page: the statistics, the notices, the running dictation, the last error and the
// history with its search, or the empty states of a new user.
Column {
    id: root
    objectName: "workspaceDashboard"
    // A WorkspaceDashboardModel.
    required property var dashboard
    property bool reduceMotion: DesignSettings.reduceMotion
    // The part of the page on screen, in the page's own coordinates: the history loads more
    // when its last row comes into it.
    property real visibleTop: 0
    property real visibleBottom: 0

    readonly property var history: dashboard.history
    readonly property color orange: "#ff9500"

    padding: 32
    spacing: 28
    width: parent ? parent.width : 720

    readonly property real contentWidth: width - leftPadding - rightPadding

    Component.onCompleted: history.appeared()

    // An orange caption with the warning symbol: a store's read or write failed.
    component StoreError: Row {
        property string message
        spacing: 5
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle"
            pointSize: 10
            color: root.orange
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.message
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: root.orange
        }
    }

    // 1. The statistics strip, one control that opens the insights.
    Item {
        id: statsRow
        objectName: "statsRow"
        width: root.contentWidth
        height: 270
        Accessible.role: Accessible.Button
        Accessible.name: "Otevřít analýzu diktování."
        Accessible.onPressAction: root.dashboard.openInsights()
        // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                       && event.key !== Qt.Key_Enter))
                return
            event.accepted = true
            root.dashboard.openInsights()
        }
        Design.FocusRing {}

        DashboardStatsStrip {
            id: strip
            anchors.fill: parent
            stats: root.dashboard.stats
            reduceMotion: root.reduceMotion
            redacted: root.dashboard.stats.isLoading
        }
        MouseArea {
            id: statsArea
            objectName: "statsArea"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.dashboard.openInsights()
        }
        HandCursor { hovering: statsArea.containsMouse }
        ToolTip.visible: statsArea.containsMouse
        ToolTip.delay: 800
        ToolTip.text: "Otevřít analýzu diktování."
        // The window moves on to a new day without a store change.
        Timer {
            interval: 60000
            repeat: true
            running: statsRow.visible
            onTriggered: root.dashboard.stats.refresh()
        }
    }

    // 2. Offline.
    Rectangle {
        objectName: "offlineBanner"
        visible: root.dashboard.offline
        width: root.contentWidth
        height: offlineRow.implicitHeight + 24
        radius: 14
        color: Qt.rgba(1, 149 / 255, 0, 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 149 / 255, 0, 0.25)
        Row {
            id: offlineRow
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 10
            Design.DesignSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "wifi.slash"
                pointSize: 13
                color: root.orange
            }
            Text {
                objectName: "offlineText"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 23
                text: "Chybí připojení k internetu. Diktáty se uloží a přepíšou po připojení."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Design.Palette.muted
            }
        }
    }

    // 3. The usage statistics could not be read or written.
    StoreError {
        objectName: "usageError"
        visible: root.dashboard.hasUsageError
        message: root.dashboard.usageError
    }

    // 4. The history's title and search.
    Item {
        width: root.contentWidth
        height: header.height + 4
        HistoryHeader {
            id: header
            y: 4
            width: parent.width
            history: root.history
        }
    }

    // 5. The running dictation: it slides in from the top with a fade.
    Item {
        id: liveSlot
        objectName: "liveSlot"
        readonly property bool shown: root.dashboard.liveShown
        // What the card last showed, so it leaves as it was; before any, a kind that stands still.
        property string pill: "record"
        property string pillLabel
        property string hint
        property bool cancels: false
        property real progress: shown ? 1 : 0

        width: root.contentWidth
        height: liveCard.height * progress
        visible: progress > 0
        clip: true

        function follow() {
            if (!root.dashboard.liveShown) return;
            pill = root.dashboard.livePill;
            pillLabel = root.dashboard.livePillLabel;
            hint = root.dashboard.liveHint;
            cancels = root.dashboard.liveCancels;
        }
        Component.onCompleted: follow()
        Connections {
            target: root.dashboard
            function onControllerChanged() { liveSlot.follow() }
        }
        Behavior on progress {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        Rectangle {
            id: liveCard
            objectName: "liveCard"
            width: parent.width
            height: liveRow.implicitHeight + 28
            y: -height * (1 - liveSlot.progress)
            opacity: liveSlot.progress
            radius: 14
            color: Design.Palette.canvas

            Item {
                id: liveRow
                x: 20
                width: parent.width - 40
                height: parent.height
                implicitHeight: Math.max(livePill.height, cancelButton.visible ? cancelButton.height : 0)

                Design.StatusPill {
                    id: livePill
                    objectName: "livePill"
                    anchors.verticalCenter: parent.verticalCenter
                    kind: liveSlot.pill
                    label: liveSlot.pillLabel
                }
                Text {
                    objectName: "liveHint"
                    anchors.left: livePill.right
                    anchors.leftMargin: 14
                    anchors.right: cancelButton.visible ? cancelButton.left : parent.right
                    anchors.rightMargin: cancelButton.visible ? 14 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: liveSlot.hint
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    color: Design.Palette.muted
                }
                Item {
                    id: cancelButton
                    objectName: "liveCancel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: liveSlot.cancels
                    width: cancelPill.implicitWidth
                    height: cancelPill.implicitHeight
                    Accessible.role: Accessible.Button
                    Accessible.name: "Zrušit"
                    Accessible.onPressAction: root.dashboard.cancel()
                    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                                   && event.key !== Qt.Key_Enter))
                            return
                        event.accepted = true
                        root.dashboard.cancel()
                    }
                    Design.FocusRing {}
                    Design.StatusPill {
                        id: cancelPill
                        kind: "cancel"
                        label: "Zrušit"
                    }
                    MouseArea {
                        id: cancelArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.dashboard.cancel()
                    }
                    HandCursor { hovering: cancelArea.containsMouse }
                }
            }
        }
    }

    // 6. The last dictation error, until the user closes it.
    Rectangle {
        objectName: "errorCard"
        visible: root.dashboard.hasLastError
        width: root.contentWidth
        height: errorText.height + 36
        radius: 14
        color: Qt.rgba(1, 149 / 255, 0, 0.06)

        Design.DesignSymbol {
            id: errorSymbol
            x: 18
            y: 18 + 1
            name: "exclamationmark.circle"
            pointSize: 14
            color: root.orange
        }
        TextEdit {
            id: errorText
            objectName: "errorText"
            x: errorSymbol.x + errorSymbol.width + 12
            y: 18
            width: closeError.x - x - 12
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: root.dashboard.lastError
            font.pixelSize: 12
            color: Design.Palette.ink
            // Selectable for copying, read as the message it is, not as an empty field.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            id: closeError
            objectName: "closeErrorButton"
            x: parent.width - 18 - width
            y: 18
            width: 16
            height: 16
            Accessible.role: Accessible.Button
            Accessible.name: "Zavřít chybu"
            Accessible.onPressAction: root.dashboard.dismissError()
            // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                           && event.key !== Qt.Key_Enter))
                    return
                event.accepted = true
                root.dashboard.dismissError()
            }
            Design.FocusRing {}
            Design.DesignSymbol {
                anchors.centerIn: parent
                name: "xmark"
                pointSize: 12
                color: closeArea.pressed ? Design.Palette.ink : Design.Palette.muted
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                onClicked: root.dashboard.dismissError()
            }
            HandCursor { hovering: closeArea.containsMouse }
        }
    }

    // 7. The history could not be read or written.
    StoreError {
        objectName: "historyError"
        visible: root.dashboard.hasHistoryError
        message: root.dashboard.historyError
    }

    // 8. The history, or what a new user or a fruitless search sees instead.
    HistoryList {
        objectName: "historyList"
        visible: root.dashboard.historyContent === "list"
        width: root.contentWidth
        history: root.history
        reduceMotion: root.reduceMotion
        visibleTop: root.visibleTop - y
        visibleBottom: root.visibleBottom - y
    }
    Design.BrandHeroCard {
        objectName: "firstDictationCard"
        visible: root.dashboard.historyContent === "firstDictation"
        width: root.contentWidth
        overline: "Váš první diktát"
        headline: ["Klikněte do pole.", "Podržte klávesu.", "Mluvte."]
        detail: root.dashboard.firstDictationDetail
        Design.StatusPill { kind: "record"; label: "Podržet a mluvit" }
        Design.StatusPill { kind: "done"; label: "Hotovo" }
    }
    Design.TavrinCard {
        objectName: "noMatchCard"
        visible: root.dashboard.historyContent === "noMatch"
        width: root.contentWidth
        tint: Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.45)
        Design.TavrinEmptyState {
            width: root.contentWidth - 44
            symbol: "magnifyingglass"
            title: "Žádný odpovídající diktát"
            detail: "Zkuste jiné slovo nebo vymažte hledání."
        }
    }

    // 9. What becomes of the user's voice.
    Item {
        objectName: "privacyNote"
        width: root.contentWidth
        height: privacyRow.implicitHeight + 2
        Row {
            id: privacyRow
            y: 2
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Design.DesignSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.shield"
                pointSize: 11
                color: Design.Palette.muted
            }
            Text {
                objectName: "privacyText"
                anchors.verticalCenter: parent.verticalCenter
                text: "Zvuk neukládáme. Svá slova máte pod kontrolou."
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Design.Palette.muted
            }
        }
    }
}
