import QtQml
import QtQuick

// What the workspace window puts into its settings-modal slot: the modal bound to the window's
// AppController, WorkspaceNavigation and account-required flag, which the window keeps current.
QtObject {
    id: host
    required property var controller
    required property var navigation
    property bool accountRequired: false

    readonly property Component modal: Component {
        SettingsModal {
            controller: host.controller
            navigation: host.navigation
            accountRequired: host.accountRequired
            // The window's exit command takes Escape there.
            escapeCloses: false
        }
    }
}
