import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings
import Velmar.Settings.Native
import "." as Onboarding

// The first screen of the account mode before sign-in: the logo, the headline and the e-mail-code
// sign-in form; once signed in, a confirmation line in the form's place.
//   account (AccountController): observed; only its phase is read, the form gets the rest.
//   shell (WorkspaceShellModel): optional; opens the settings of the developer key.
//   reduceMotion (bool): from the design settings; phase changes then swap at once.
//   notice (string): the settings-reset notice of this start, above the logo; empty for none.
Item {
    id: root
    objectName: "signInScreen"

    required property var account
    // The WorkspaceShellModel, where the window has one: it opens the developer key's settings.
    property var shell: null
    property string notice
    property bool reduceMotion: DesignSettings.reduceMotion

    readonly property color onboardingAccent: Onboarding.OnboardingColors.onboardingAccent

    // Follows the controller's phase; the form's own model of it, so both agree on "signed in".
    SignInFormModel {
        id: phase
        account: root.account
    }
    readonly property bool signedIn: phase.face === ""

    // 1 while the form shows, 0 while the confirmation does; the cross-fade between them.
    property real formShare: signedIn ? 0 : 1
    Behavior on formShare {
        enabled: !root.reduceMotion
        NumberAnimation {
            duration: 220
            // Ease-out: the standard cubic curve (0, 0, 0.58, 1).
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    // Background and decoration in one drawing, cut to the screen's rounded corners.
    Canvas {
        id: decoration
        objectName: "signInDecoration"
        anchors.fill: parent
        Accessible.ignored: true
        readonly property real diameter: Math.min(420, height)
        readonly property point firstCentre: Qt.point(width - 80, 60)
        readonly property point secondCentre: Qt.point(60, height - 30)
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.beginPath();
            ctx.roundedRect(0, 0, width, height, 18, 18);
            ctx.clip();
            ctx.fillStyle = Qt.rgba(0.969, 0.98, 0.965, 1);
            ctx.fillRect(0, 0, width, height);
            const r = diameter / 2;
            ctx.fillStyle = Qt.rgba(0.89, 0.945, 0.875, 1);
            ctx.beginPath();
            ctx.arc(firstCentre.x, firstCentre.y, r, 0, 2 * Math.PI);
            ctx.fill();
            ctx.fillStyle = Qt.rgba(0.93, 0.96, 0.918, 1);
            ctx.beginPath();
            ctx.arc(secondCentre.x, secondCentre.y, r, 0, 2 * Math.PI);
            ctx.fill();
        }
    }

    Item {
        anchors.fill: parent
        clip: true

        Column {
            id: content
            objectName: "signInContent"
            anchors.centerIn: parent
            width: Math.max(0, root.width - 80)
            spacing: 22

            Onboarding.SettingsResetNotice {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(480, parent.width)
                text: root.notice
            }

            Design.BrandLogo {
                objectName: "signInLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 30
                compact: false
                tint: Design.Palette.ink
            }

            Design.PageHeading {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(440, parent.width)
                wraps: true
                alignment: Text.AlignHCenter
                titleFormat: Text.StyledText
                title: qsTr("Klávesnice nás brzdí už 150&nbsp;let. ") + "<font color=\"" + root.onboardingAccent
                       + "\">" + qsTr("Teď stačí mluvit.") + "</font>"
                accessibleTitle: qsTr("Klávesnice nás brzdí už 150\u00a0let. ") + qsTr("Teď stačí mluvit.")
                titleSize: 30
                titleWeight: Font.Bold
                titleTracking: -0.6
                titleObjectName: "signInHeadline"
            }

            // The form or the confirmation, as tall as the one that shows.
            Item {
                objectName: "signInMiddle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.signedIn ? confirmation.implicitWidth : 380
                height: root.signedIn ? confirmation.implicitHeight : formLoader.height

                Loader {
                    id: formLoader
                    objectName: "signInFormLoader"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 380
                    // Removed once the confirmation has faded in; a fresh, empty form comes back.
                    active: !root.signedIn || root.formShare > 0
                    visible: opacity > 0
                    opacity: root.formShare
                    sourceComponent: SignInForm {
                        objectName: "signInForm"
                        width: 380
                        account: root.account
                        showTitle: false
                        offersDeveloperKey: root.shell !== null
                        onDeveloperKeyRequested: root.shell.openDeveloperKeySettings()
                    }
                }

                Row {
                    id: confirmation
                    objectName: "signInConfirmation"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    visible: opacity > 0
                    opacity: 1 - root.formShare
                    Design.DesignSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark.circle.fill"
                        pointSize: 16
                        color: Design.Palette.accent
                    }
                    Text {
                        objectName: "signInConfirmationText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Přihlášení je hotové")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Design.Palette.accent
                    }
                }
            }
        }
    }
}
