import QtQuick 2.15
import ZyrQmlApi 1.0
import ".." as Modes
import "../../CommonItems" as Common
import "../../Style"

// Settings page of the mode carousel: the main menu while the menu is at its main page.
// The branch pages are drawn by the menu page above the carousel.
Modes.ModePage {
    id: idRoot

    readonly property Item mainMenu: idMainMenu.item

    objectName: "settings"
    title: "Settings"
    stateId: ZyrMainstateEnum.ZYR_SETTINGS_MODE
    showDdd: false
    // A branch page is open: the carousel must not be swiped away under it.
    modeIsLocked: settingsStateMachine.settingsState !== SettingsStatemachine.SETTING_MAIN

    // Seen only once the carousel is swiped here: made right after the first frame, at once
    // when the grinder starts on this page.
    mainContent: Common.LazyLayer {
        id: idMainMenu
        needed: idRoot.isCurrentPage || idMain.firstFrameShown !== false
        sourceComponent: MainMenuPage {
            objectName: "mainMenu"
            visible: settingsStateMachine.settingsState === SettingsStatemachine.SETTING_MAIN
        }
    }

    Common.Label {
        objectName: "heading"
        width: parent.width
        height: 72
        text: "Settings"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textColor: Common.Label.TextColor.Grey
        pixelSize: Style.fontSizeLabel
        bold: true
        font.letterSpacing: 2
        font.capitalization: Font.AllUppercase
    }
}
