import QtQml
import QtQuick
import Velmar.Settings

// What the workspace window puts into its sign-in and onboarding slots: the sign-in screen over
// the window's AccountController and the flow over its OnboardingFlowModel.
QtObject {
    id: host
    required property var flow
    required property var account
    // The window's WorkspaceShellModel: the sign-in offers the developer key through it.
    property var shell: null
    // The settings-reset notice of this start, for the sign-in and the onboarding.
    readonly property string resetNotice: flow && flow.controller ? flow.controller.settingsResetNotice : ""

    readonly property Component onboarding: Component {
        OnboardingFlow { flow: host.flow }
    }

    readonly property Component signIn: Component {
        Loader {
            objectName: "signInScreenLoader"
            // The notice of a settings reset follows the controller, which may say it after the load.
            onLoaded: {
                if (item.hasOwnProperty("notice"))
                    item.notice = Qt.binding(() => host.resetNotice)
            }
            Component.onCompleted: {
                if (host.flow.hasView("SignInScreen.qml"))
                    setSource(Qt.resolvedUrl("SignInScreen.qml"), {account: host.account, shell: host.shell})
                else
                    sourceComponent = plainSignIn
            }
        }
    }

    // Until the sign-in screen of its own is there: the sign-in form on a white card.
    readonly property Component plainSignIn: Component {
        Rectangle {
            objectName: "plainSignIn"
            color: "white"
            radius: 18
            SignInForm {
                anchors.centerIn: parent
                width: Math.min(parent.width - 88, 380)
                account: host.account
                showTitle: true
                offersDeveloperKey: host.shell !== null
                onDeveloperKeyRequested: host.shell.openDeveloperKeySettings()
            }
        }
    }
}
