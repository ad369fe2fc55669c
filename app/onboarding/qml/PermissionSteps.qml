import QtQuick
import Velmar.Design as Design

// The rows of the two permission steps, under the step's text: step 2 the microphone, step 3
// accessibility, input monitoring and, while all three are granted but the hotkey is still not
// installed, a restart. The rows only ask and show; the state is the permission manager's.
//   controller: the AppController (hotkeyActive, relaunchApplication)
//   permissions: its PermissionManager (microphone, accessibility, inputMonitoring, allGranted,
//                unopenedPane)
//   step: 2 or 3
Column {
    id: root
    objectName: "permissionSteps"
    property var controller: null
    property var permissions: null
    property int step: 2

    readonly property bool restartShown: step === 3 && !!permissions && permissions.allGranted
                                         && !!controller && !controller.hotkeyActive

    width: parent ? parent.width : 460
    topPadding: 4
    spacing: 10

    // Where no settings program could show the pane, the words of where to grant it, under the
    // row that asked.
    component PermissionHint: Text {
        property bool shown: false
        visible: shown
        width: root.width
        leftPadding: 14
        rightPadding: 14
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Design.Palette.muted
    }

    PermissionRow {
        objectName: "permissionRow_microphone"
        visible: root.step === 2
        granted: !!root.permissions && root.permissions.microphone
        symbol: "mic"
        title: qsTr("Mikrofon")
        detail: qsTr("Vstup vybraný v nastavení zvuku")
        actionTitle: qsTr("Povolit")
        onActionTriggered: if (root.permissions) root.permissions.requestMicrophone()
    }
    PermissionHint {
        objectName: "permissionHint_microphone"
        shown: root.step === 2 && !!root.permissions && !root.permissions.microphone
               && root.permissions.unopenedPane === "Microphone"
        text: qsTr("Nastavení se nepodařilo otevřít. Povolte mikrofon v nastavení zvuku a soukromí svého prostředí.")
    }
    PermissionRow {
        objectName: "permissionRow_accessibility"
        visible: root.step === 3
        granted: !!root.permissions && root.permissions.accessibility
        symbol: "text.cursor"
        title: qsTr("Přístupnost")
        detail: qsTr("Najde pole, kde máte kurzor.")
        actionTitle: qsTr("Povolit")
        onActionTriggered: if (root.permissions) root.permissions.requestAccessibility()
    }
    PermissionHint {
        objectName: "permissionHint_accessibility"
        shown: root.step === 3 && !!root.permissions && !root.permissions.accessibility
               && root.permissions.unopenedPane === "Accessibility"
        text: qsTr("Nastavení se nepodařilo otevřít. Zapněte zpřístupnění (asistivní technologie) v nastavení svého prostředí.")
    }
    PermissionRow {
        objectName: "permissionRow_inputMonitoring"
        visible: root.step === 3
        granted: !!root.permissions && root.permissions.inputMonitoring
        symbol: "keyboard"
        title: qsTr("Čtení klávesnice")
        detail: qsTr("Hlídá jen vaši klávesu. Co píšete, neukládáme.")
        actionTitle: qsTr("Povolit")
        onActionTriggered: if (root.permissions) root.permissions.requestInputMonitoring()
    }
    PermissionHint {
        objectName: "permissionHint_inputMonitoring"
        shown: root.step === 3 && !!root.permissions && !root.permissions.inputMonitoring
               && root.permissions.unopenedPane === "ListenEvent"
        text: qsTr("Klávesu Velmar pozná jen v relaci X11. Přihlaste se do ní a spusťte Velmar znovu.")
    }
    PermissionRow {
        objectName: "permissionRow_restart"
        visible: root.restartShown
        granted: false
        symbol: "arrow.clockwise"
        title: qsTr("Ještě restart")
        detail: qsTr("Klávesnici Velmar začne číst až po novém spuštění.")
        actionTitle: qsTr("Restartovat")
        onActionTriggered: if (root.controller) root.controller.relaunchApplication()
    }
}
