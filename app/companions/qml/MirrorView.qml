import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Overlay
import Velmar.Overlay.Native as OverlayNative
import Velmar.Companions.Native

// The camera mirror panel's content: a dark card of 360 × 258 with a rounded stage (the live
// picture, a spinner while the camera starts, or a notice when it is unavailable) and under it the
// microphone row (icon, level capsule, chooser). It grows out of the mirror's `growsFrom` point as
// the panel reveals it. The card's background moves the panel when dragged.
// Interface: `mirror` (reads phase, shown, growsFrom, level, micName, micUID, mics, frame,
// embedded; calls close, pickMic, relayout), `settingsLink` (opens the camera's privacy settings).
Item {
    id: root
    objectName: "mirrorView"

    property QtObject mirror
    property QtObject settingsLink
    property bool reduceMotion: DesignSettings.reduceMotion

    readonly property var card: MirrorViewRules.card
    readonly property string phase: mirror ? mirror.phase : "closed"
    readonly property bool shown: mirror ? mirror.shown : false
    // A unit point, y downwards; bottom centre until the panel chooses.
    readonly property point growsFrom: mirror && mirror.growsFrom !== undefined ? mirror.growsFrom : Qt.point(0.5, 1)
    readonly property var stage: MirrorViewRules.stage(phase)
    // The last notice, kept while it fades out.
    property var notice: ({ icon: "", text: "", button: "" })
    onStageChanged: if (stage.content === "message") notice = stage

    function openCameraSettings() {
        if (settingsLink) settingsLink.open(mirror)
        else if (mirror) mirror.close()
    }

    // The card's scale and opacity move with the springs of the panel's reveal and fold.
    property real cardScale: 1
    property real cardOpacity: 0
    function reveal(animated) {
        const a = MirrorViewRules.appearance(shown, reduceMotion)
        const timing = animated ? MirrorViewRules.reveal(shown) : undefined
        scaling.run(a.scale, timing)
        fading.run(a.opacity, timing)
    }
    onShownChanged: reveal(true)
    onReduceMotionChanged: reveal(false)
    Component.onCompleted: {
        if (stage.content === "message") notice = stage
        reveal(false)
    }
    TimedChange { id: scaling; target: root; propertyName: "cardScale" }
    TimedChange { id: fading; target: root; propertyName: "cardOpacity" }

    PanelDrag { id: panelDrag }

    // A content of the stage; it fades in and out as the phase changes.
    component Layer: Item {
        id: layer
        property bool wanted: false
        property bool reduceMotion: false
        anchors.fill: parent
        opacity: wanted ? 1 : 0
        visible: opacity > 0
        onWantedChanged: fade.run(wanted ? 1 : 0, MirrorViewRules.phaseTiming(reduceMotion))
        TimedChange { id: fade; target: layer; propertyName: "opacity" }
    }

    MirrorGlass {
        id: glass
        objectName: "mirrorCard"
        anchors.centerIn: parent
        width: root.card.width
        height: root.card.height
        radius: root.card.radius
        // Without a compositing manager the panel shows this card alone.
        OverlayNative.PanelShape.radius: radius
        opacity: root.cardOpacity
        transform: Scale {
            objectName: "mirrorCardScale"
            origin.x: glass.width * root.growsFrom.x
            origin.y: glass.height * root.growsFrom.y
            xScale: root.cardScale
            yScale: root.cardScale
        }

        // The background: dragging it moves the panel.
        MouseArea {
            id: background
            objectName: "mirrorCardBackground"
            anchors.fill: parent
            property point pressedAt
            property bool moving: false
            onPressed: (mouse) => {
                pressedAt = Qt.point(mouse.x, mouse.y)
                moving = false
            }
            onPositionChanged: (mouse) => {
                if (!moving) {
                    moving = true
                    panelDrag.press(background, pressedAt)
                }
                panelDrag.move(background, Qt.point(mouse.x, mouse.y))
            }
            onReleased: {
                moving = false
                panelDrag.release()
            }
        }

        Item {
            id: stageFrame
            objectName: "mirrorStage"
            x: root.card.padding
            y: root.card.padding
            width: glass.width - 2 * root.card.padding
            height: glass.height - 2 * root.card.padding - root.card.spacing - root.card.micRowHeight

            Rectangle {
                objectName: "mirrorStageMaterial"
                anchors.fill: parent
                radius: root.card.stageRadius
                color: Qt.rgba(0.16, 0.16, 0.17, 0.35)
            }
            Rectangle {
                objectName: "mirrorStageShade"
                anchors.fill: parent
                radius: root.card.stageRadius
                color: Qt.rgba(0, 0, 0, 0.35)
            }

            Layer {
                objectName: "mirrorSpinnerLayer"
                reduceMotion: root.reduceMotion
                wanted: root.stage.content === "spinner"

                Item {
                    id: spinner
                    objectName: "mirrorSpinner"
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    // The leading spoke is brightest; the others fade behind it as it turns.
                    property real turn: 0
                    NumberAnimation on turn {
                        running: spinner.visible
                        from: 0
                        to: 12
                        duration: 1000
                        loops: Animation.Infinite
                    }
                    Repeater {
                        model: 12
                        Rectangle {
                            required property int index
                            x: spinner.width / 2 - width / 2
                            y: 0
                            width: 1.8
                            height: 4.6
                            radius: width / 2
                            color: "white"
                            opacity: 1 - ((Math.floor(spinner.turn) - index + 12) % 12) / 12 * 0.85
                            transform: Rotation {
                                origin.x: 0.9
                                origin.y: spinner.height / 2
                                angle: index * 30
                            }
                        }
                    }
                }
            }

            Layer {
                objectName: "mirrorPreviewLayer"
                reduceMotion: root.reduceMotion
                wanted: root.stage.content === "preview"

                CameraPreview {
                    objectName: "mirrorPreview"
                    anchors.fill: parent
                    mirror: root.mirror
                    radius: root.card.stageRadius
                }
            }

            Layer {
                objectName: "mirrorMessageLayer"
                reduceMotion: root.reduceMotion
                wanted: root.stage.content === "message"

                MirrorMessage {
                    objectName: "mirrorMessage"
                    anchors.centerIn: parent
                    width: parent.width
                    icon: root.notice.icon
                    text: root.notice.text
                    buttonTitle: root.notice.button
                    onActivated: root.openCameraSettings()
                }
            }
        }

        Item {
            id: micRow
            objectName: "mirrorMicRow"
            x: root.card.padding + root.card.micRowLeading
            y: stageFrame.y + stageFrame.height + root.card.spacing
            width: glass.width - 2 * root.card.padding - root.card.micRowLeading - root.card.micRowTrailing
            height: root.card.micRowHeight

            Design.DesignSymbol {
                id: micIcon
                objectName: "mirrorMicIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: "mic.fill"
                pointSize: 11
                weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.75)
            }
            LevelCapsule {
                id: capsule
                objectName: "mirrorLevelCapsule"
                x: micIcon.width + root.card.micRowSpacing
                anchors.verticalCenter: parent.verticalCenter
                width: root.card.capsuleWidth
                height: root.card.micRowHeight
                level: root.mirror ? root.mirror.level : 0
                active: root.mirror ? root.mirror.micName !== "" : false
                reduceMotion: root.reduceMotion
            }
            MicrophoneChooser {
                id: chooser
                objectName: "mirrorMicChooser"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                height: implicitHeight
                mirror: root.mirror
                // What the icon, the capsule, the spacer and the spacing between them leave.
                maximumWidth: micRow.width - capsule.x - capsule.width - 2 * root.card.micRowSpacing
                              - root.card.minimumSpacer
            }
        }
    }
}
