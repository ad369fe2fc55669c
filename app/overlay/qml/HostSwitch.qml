import QtQuick

// The toast or the nudge host while the layout shows one (`branch` "toast" or "nudge"). When the
// layout moves on, the host that was showing stays to play its removal over the new branch and
// then goes; its size no longer counts. A measuring instance removes it at once.
Item {
    id: root
    objectName: "hostSwitch"

    property QtObject model
    property bool measuring: false
    property string branch: ""
    // Floating, the host stands in the middle of the content; under the notch, at its top.
    property bool centred: true

    readonly property bool showing: isHost(branch)
    // The host in the loader: "toast", "nudge" or "" (none).
    property string loaded: ""

    implicitWidth: showing && loader.item ? loader.item.implicitWidth : 0
    implicitHeight: showing && loader.item ? loader.item.implicitHeight : 0

    onBranchChanged: follow()
    Component.onCompleted: follow()

    function isHost(name) { return name === "toast" || name === "nudge" }
    // Reads `branch` itself: `showing` may not have caught up when the branch's change arrives.
    function follow() {
        if (isHost(branch)) {
            // Back while leaving: a new host, which plays its entrance.
            if (loaded === branch && loader.item && loader.item.leaving) loaded = ""
            loaded = branch
        } else if (loaded !== "") {
            if (measuring || !loader.item) loaded = ""
            else loader.item.leaving = true
        }
    }
    function removalDone() {
        if (!isHost(branch)) loaded = ""
    }

    Loader {
        id: loader
        objectName: "hostLoader"
        active: root.loaded !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: root.centred ? parent.verticalCenter : undefined
        sourceComponent: root.loaded === "toast" ? toastHost : nudgeHost
    }

    Component {
        id: toastHost
        ToastHost {
            model: root.model
            toast: root.model ? root.model.toast : undefined
            measuring: root.measuring
            insideBody: !root.centred
            onRemovalFinished: root.removalDone()
        }
    }
    Component {
        id: nudgeHost
        NudgeHost {
            model: root.model
            measuring: root.measuring
            onRemovalFinished: root.removalDone()
        }
    }
}
