import QtQuick
import Velmar.Overlay.Native

// What the notch body holds, by mode: the result card, a toast, a nudge, the idle rows, or a
// dictation row (the silent-microphone one while nothing is heard).
Item {
    id: root
    objectName: "notchContent"

    property QtObject model
    property bool measuring: false

    readonly property bool hasToast: model ? model.toast !== undefined && model.toast !== null : false
    readonly property string branch: model ? OverlayViewRules.notchBranch(model.mode, model.nudgeVisible, hasToast,
                                                                          model.silentWarning)
                                           : "idleRows"

    implicitWidth: hosts.showing ? hosts.implicitWidth : shown.implicitWidth
    implicitHeight: hosts.showing ? hosts.implicitHeight : shown.implicitHeight

    Loader {
        id: shown
        objectName: "notchBranch"
        sourceComponent: root.branch === "card" ? card
                       : root.branch === "toast" || root.branch === "nudge" ? null
                       : root.branch === "silentRow" ? silentRow
                       : root.branch === "recordingRow" ? recordingRow : idleRows
    }

    // The toast and the nudge, which stay a moment to leave when the content moves on.
    HostSwitch {
        id: hosts
        anchors.fill: parent
        centred: false
        model: root.model
        measuring: root.measuring
        branch: root.branch
    }

    Component {
        id: card
        Surface {
            objectName: "notchCard"
            radius: 16
            model: root.model
            ResultCardFrame { model: root.model }
        }
    }
    Component {
        id: idleRows
        IdleNotchContent {
            model: root.model
            measuring: root.measuring
        }
    }
    Component {
        id: silentRow
        SilentNotchRow { model: root.model }
    }
    Component {
        id: recordingRow
        RecordingNotchRow { model: root.model }
    }
}
