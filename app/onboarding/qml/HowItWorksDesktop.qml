import QtQuick
import QtQuick.Shapes
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// The miniature desktop the how-it-works demonstration plays on. It only presents the state of
// the demonstration it is given and takes no input.
// Interface:
//   demo: the HowItWorksDemoModel whose phase, heard, typed and sample (app, title, to, said,
//         tags) it draws
//   live: whether the scene may move; false holds the level bars on a still frame
Item {
    id: root
    objectName: "howItWorksDesktop"
    required property var demo
    property bool live: true
    width: 420
    height: 315

    readonly property string phase: demo.phase
    readonly property bool focused: phase !== "idle"
    readonly property bool speaking: phase === "listen" || phase === "clean"
    readonly property color accent: Onboarding.OnboardingColors.onboardingAccent
    readonly property real corner: 18

    // Wallpaper and glow carry the scene's rounded corners; nothing else reaches them.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: root.width; y2: root.height
                GradientStop { position: 0; color: Qt.rgba(0.435, 0.55, 0.486, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.125, 0.227, 0.184, 1) }
            }
            PathSvg { path: root.roundedPath(root.corner) }
        }
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: root.width * 0.18; centerY: root.height * 0.08; centerRadius: 260
                focalX: centerX; focalY: centerY; focalRadius: 0
                GradientStop { position: 0; color: Qt.rgba(0.55, 0.48, 0.36, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.55, 0.48, 0.36, 0) }
            }
            PathSvg { path: root.roundedPath(root.corner) }
        }
        // The top panel's fill, rounded with the scene at the top.
        ShapePath {
            strokeWidth: -1
            fillColor: Qt.rgba(1, 1, 1, 0.26)
            PathSvg { path: root.topBarPath(24, root.corner) }
        }
    }

    function roundedPath(r) {
        const w = width, h = height
        return "M " + r + " 0 L " + (w - r) + " 0 A " + r + " " + r + " 0 0 1 " + w + " " + r
             + " L " + w + " " + (h - r) + " A " + r + " " + r + " 0 0 1 " + (w - r) + " " + h
             + " L " + r + " " + h + " A " + r + " " + r + " 0 0 1 0 " + (h - r)
             + " L 0 " + r + " A " + r + " " + r + " 0 0 1 " + r + " 0 Z"
    }
    function topBarPath(h, r) {
        const w = width
        return "M " + r + " 0 L " + (w - r) + " 0 A " + r + " " + r + " 0 0 1 " + w + " " + r
             + " L " + w + " " + h + " L 0 " + h + " L 0 " + r + " A " + r + " " + r + " 0 0 1 " + r + " 0 Z"
    }

    // The desktop's top panel: the overview button and the program in front on the left, the
    // clock in the middle, the status icons on the right. Menus stay inside the windows.
    Item {
        objectName: "howItWorksMenuBar"
        width: parent.width
        height: 24
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Text { objectName: "howItWorksActivities"; text: "Aktivity"; textFormat: Text.PlainText; font.pixelSize: 11; font.bold: true; color: "white" }
            Text { objectName: "howItWorksMenuApp"; text: root.demo.app; textFormat: Text.PlainText; font.pixelSize: 11; color: "white" }
        }
        Text {
            objectName: "howItWorksClock"
            anchors.centerIn: parent
            text: "po 28. 9. 9:41"
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.bold: true
            color: "white"
        }
        Row {
            objectName: "howItWorksStatusIcons"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Repeater {
                model: 3
                Rectangle { width: 8; height: 8; radius: 4; color: Qt.rgba(1, 1, 1, 0.85) }
            }
        }
    }

    // The application window, 46 below the top, 38 in from the sides.
    Item {
        id: window
        objectName: "howItWorksWindow"
        x: 38
        y: 46
        width: parent.width - 76
        height: windowColumn.implicitHeight + 16

        SoftShadowItem {
            anchors.fill: parent
            anchors.margins: -40
            cornerRadius: 12
            color: Qt.rgba(0, 0, 0, 0.3)
            radius: 20
            offsetY: 12
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(0.984, 0.988, 0.98, 1)
        }
        Column {
            id: windowColumn
            x: 16
            y: 4
            width: parent.width - 32
            spacing: 9

            // Title bar: the title centred, minimise, maximise and close on the right.
            Item {
                width: parent.width
                height: 22
                Text {
                    objectName: "howItWorksWindowTitle"
                    anchors.centerIn: parent
                    text: root.demo.title
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Qt.rgba(0.38, 0.38, 0.38, 1)
                }
                Row {
                    objectName: "howItWorksWindowButtons"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Repeater {
                        model: ["–", "□", "×"]
                        Rectangle {
                            required property string modelData
                            objectName: "howItWorksWindowButton"
                            width: 14
                            height: 14
                            radius: 7
                            color: Qt.rgba(0, 0, 0, 0.08)
                            Text {
                                anchors.centerIn: parent
                                text: parent.modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                font.bold: true
                                color: Qt.rgba(0.3, 0.3, 0.3, 1)
                            }
                        }
                    }
                }
            }

            Text {
                color: Design.Palette.ink
                objectName: "howItWorksRecipient"
                visible: root.demo.to !== ""
                textFormat: Text.StyledText
                text: "<font color=\"#8c8c8c\">Komu&nbsp;&nbsp;</font>" + root.escaped(root.demo.to)
                font.pixelSize: 12
            }

            Rectangle {
                id: field
                objectName: "howItWorksField"
                width: parent.width
                height: Math.max(66, fieldText.implicitHeight + 20)
                radius: 9
                color: root.focused ? "white" : Qt.rgba(0.953, 0.96, 0.945, 1)
                border.width: 1.5
                border.color: root.focused ? Qt.rgba(0.61, 0.78, 0.54, 1) : "transparent"
                Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutQuad } }
                Behavior on border.color { ColorAnimation { duration: 300; easing.type: Easing.OutQuad } }

                readonly property bool placeholder: root.demo.typed === "" && root.phase === "idle"
                Text {
                    id: fieldText
                    objectName: "howItWorksFieldText"
                    x: 10
                    y: 10
                    width: Math.min(implicitWidth, field.width - 20 - 2)
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: field.placeholder ? "Napište zprávu…" : root.demo.typed
                    font.pixelSize: 14
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize * 1.2 + 2
                    color: field.placeholder ? Qt.rgba(0.6, 0.6, 0.6, 1) : Qt.rgba(0.09, 0.09, 0.09, 1)
                }
                Rectangle {
                    objectName: "howItWorksCaret"
                    visible: root.focused
                    x: fieldText.x + fieldText.width
                    y: 10
                    width: 2
                    height: 17
                    color: root.accent
                    opacity: root.phase === "done" ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                }
            }

            Row {
                objectName: "howItWorksChips"
                spacing: 5
                height: 18
                opacity: root.phase === "done" ? 1 : 0
                transform: Translate {
                    y: root.phase === "done" ? 0 : 4
                    Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                }
                Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                Repeater {
                    model: root.demo.tags
                    Rectangle {
                        required property string modelData
                        objectName: "howItWorksChip"
                        width: chipText.implicitWidth + 16
                        height: chipText.implicitHeight + 4
                        radius: height / 2
                        color: Qt.rgba(0.93, 0.96, 0.906, 1)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: "✓ " + parent.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 11 // 10.5
                            font.weight: Font.DemiBold
                            color: root.accent
                        }
                    }
                }
            }
        }
    }

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // The stage at the bottom: the pill near the lower edge, the caption above it but always
    // below the window, whose lower edge a caption of two lines would otherwise cover.
    Item {
        id: stage
        anchors.fill: parent

        Rectangle {
            id: caption
            objectName: "howItWorksCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(window.y + window.height + 6, pillStack.y - 10 - height)
            width: Math.min(330, captionRow.implicitWidth + 24)
            height: captionRow.implicitHeight + 14
            radius: 12
            color: Qt.rgba(0.04, 0.05, 0.045, 0.7)
            opacity: root.phase === "listen" || root.phase === "clean" || root.phase === "insert" ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
            // Label and words on the first baseline of the words.
            Item {
                id: captionRow
                x: 12
                y: 7
                implicitWidth: captionWords.x + captionWords.width
                implicitHeight: captionWords.implicitHeight
                Text {
                    id: captionLabel
                    objectName: "howItWorksCaptionLabel"
                    anchors.baseline: captionWords.baseline
                    text: "ŘÍKÁTE"
                    font.pixelSize: 9
                    font.weight: Font.Black
                    font.letterSpacing: 1.2
                    color: Design.Palette.mint
                }
                Text {
                    id: captionWords
                    objectName: "howItWorksCaptionWords"
                    x: captionLabel.implicitWidth + 8
                    width: Math.min(implicitWidth, 330 - 24 - x)
                    text: root.demo.heardText
                    textFormat: Text.PlainText
                    font.pixelSize: 13 // 12.5
                    font.italic: true
                    color: "white"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }

        Item {
            id: pillStack
            objectName: "howItWorksPillStack"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: openPill.width
            height: 36

            Rectangle {
                objectName: "howItWorksRestingPill"
                anchors.centerIn: parent
                width: 70
                height: 8
                radius: 4
                color: Qt.rgba(0.09, 0.1, 0.09, 0.55)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.35)
                opacity: root.speaking ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 340; easing.type: Easing.OutQuad } }
            }
            Rectangle {
                id: openPill
                objectName: "howItWorksOpenPill"
                anchors.centerIn: parent
                width: pillRow.implicitWidth + 28
                height: 36
                radius: 12
                color: Qt.rgba(0.05, 0.055, 0.05, 0.84)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.14)
                opacity: root.speaking ? 1 : 0
                transform: Scale {
                    origin.x: openPill.width / 2
                    origin.y: openPill.height / 2
                    xScale: root.speaking ? 1 : 0.55
                    yScale: root.speaking ? 1 : 0.3
                    Behavior on xScale { NumberAnimation { duration: 340; easing.type: Easing.OutBack; easing.overshoot: 1.2 } }
                    Behavior on yScale { NumberAnimation { duration: 340; easing.type: Easing.OutBack; easing.overshoot: 1.2 } }
                }
                Behavior on opacity { NumberAnimation { duration: 340; easing.type: Easing.OutQuad } }
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Velmar"
                        font.pixelSize: 13
                        font.weight: Font.Black
                        color: "white"
                    }
                    Item {
                        id: levelBars
                        objectName: "howItWorksLevelBars"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12 * 3 + 11 * 3
                        height: 18
                        // Seconds since 2001-01-01, the reference date of the bars' formula.
                        property real time: 0
                        FrameAnimation {
                            running: root.live && levelBars.visible && root.phase === "listen"
                            onTriggered: levelBars.time = Date.now() / 1000 - 978307200
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            Repeater {
                                model: 12
                                Rectangle {
                                    required property int index
                                    objectName: "howItWorksLevelBar"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 3
                                    height: root.phase, root.demo.levelBarHeight(index, levelBars.time)
                                    radius: 1.5
                                    color: root.phase === "clean" ? Design.Palette.accent : Design.Palette.mint
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
