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

    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight

    Loader {
        id: shown
        objectName: "notchBranch"
        sourceComponent: root.branch === "card" ? card
                       : root.branch === "toast" ? toast
                       : root.branch === "nudge" ? nudge
                       : root.branch === "silentRow" ? silentRow
                       : root.branch === "recordingRow" ? recordingRow : idleRows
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
        id: toast
        ToastHost {
            model: root.model
            toast: root.model ? root.model.toast : undefined
            measuring: root.measuring
        }
    }
    Component {
        id: nudge
        NudgeHost {
            model: root.model
            measuring: root.measuring
        }
    }
    Component {
        id: idleRows
        IdleNotchContent { model: root.model }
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
