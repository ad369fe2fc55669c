import QtQuick
import Velmar.Overlay.Native

// What the floating layout shows while a dictation runs: the logo with the state indicator, or,
// while the microphone delivers only silence, a warning that opens the microphone settings.
// The chrome around it is the layout's.
Item {
    id: root
    objectName: "floatingCapsule"

    property QtObject model

    readonly property bool vertical: model ? model.vertical : false
    readonly property bool silent: model ? model.silentWarning : false
    readonly property var frame: CapsuleRules.frame(silent, vertical)

    // The error note lengthens the capsule by what it needs beyond its box.
    readonly property real growth: silent ? 0 : content.statusGrowth
    implicitWidth: frame.size.width + (vertical ? 0 : growth)
    implicitHeight: frame.size.height + (vertical ? growth : 0)

    CapsuleContent {
        id: content
        objectName: "capsuleContent"
        anchors.centerIn: parent
        visible: !root.silent
        model: root.model
    }

    // The whole warning takes the click, its padding too.
    PlainButton {
        objectName: "silentWarningButton"
        anchors.centerIn: parent
        width: root.frame.size.width
        height: root.frame.size.height
        visible: root.silent
        helpText: "Kliknutím otevřete nastavení mikrofonu"
        accessibleName: "Neslyším vás – zkontrolujte mikrofon. Kliknutím otevřete nastavení."
        onClicked: if (root.model) root.model.silentWarningTap()

        SilentPill {
            anchors.centerIn: parent
            model: root.model
        }
    }
}
