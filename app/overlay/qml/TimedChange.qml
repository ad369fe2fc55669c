import QtQuick

// Moves the number property `propertyName` of `target` to a value with a timing of
// IdleNotchRules: eased or sprung after the timing's delay, or at once for "none"; `done`
// follows once it stands there.
Item {
    id: root
    visible: false

    property QtObject target
    property string propertyName
    signal done()

    property real to: 0
    property real waited: 0
    property var timing: ({ kind: "none", delay: 0, duration: 0, easing: Easing.Linear, spring: 0, damping: 0 })
    readonly property bool running: eased.running || sprung.running

    function run(value, newTiming) {
        eased.stop()
        sprung.stop()
        to = value
        if (newTiming) timing = newTiming
        if (!newTiming || newTiming.kind === "none" || !target) {
            if (target) target[propertyName] = value
            done()
        } else if (newTiming.kind === "spring") {
            sprung.start()
        } else {
            eased.start()
        }
    }
    function stop() {
        eased.stop()
        sprung.stop()
    }

    SequentialAnimation {
        id: eased
        // The delay runs as an animation of its own rather than a PauseAnimation: Qt hands
        // pure pauses to a wall-clock timer outside the animation driver.
        NumberAnimation { target: root; property: "waited"; from: 0; to: 1; duration: root.timing.delay }
        NumberAnimation {
            target: root.target
            property: root.propertyName
            to: root.to
            duration: root.timing.duration
            easing.type: root.timing.easing
        }
        onFinished: root.done()
    }
    SequentialAnimation {
        id: sprung
        // The delay runs as an animation of its own rather than a PauseAnimation: Qt hands
        // pure pauses to a wall-clock timer outside the animation driver.
        NumberAnimation { target: root; property: "waited"; from: 0; to: 1; duration: root.timing.delay }
        SpringAnimation {
            target: root.target
            property: root.propertyName
            to: root.to
            spring: root.timing.spring
            damping: root.timing.damping
        }
        // A spring stops close to its end; it ends exactly there.
        onFinished: {
            root.target[root.propertyName] = root.to
            root.done()
        }
    }
}
