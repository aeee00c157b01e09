import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// Settings mode page (stand-in until the settings screens exist): the heading only.
ModePage {
    id: idRoot

    objectName: "settings"
    title: "Settings"
    stateId: ZyrMainstateEnum.ZYR_SETTINGS_MODE
    showDdd: false
    modeIsLocked: settingsStateMachine.settingsState !== SettingsStatemachine.SETTING_MAIN

    mainContent: Item {
        anchors.fill: parent
        Image {
            anchors.centerIn: parent
            source: "qrc:/Icons/ICON-Strokes_Settings-112px_white.png"
        }
    }

    ZyrTitle {
        titleText: "SETTINGS"
    }
}
