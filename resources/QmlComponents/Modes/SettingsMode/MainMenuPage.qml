import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// The main menu: a horizontal carousel of the five menu branches.
Rectangle {
    id: idRoot

    readonly property alias tiles: idTiles

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    readonly property var tileList: [
        { text: "SERVICE", icon: "qrc:/Icons/Service.png", withNotification: false,
          target: SettingsStatemachine.SETTING_SERVICE },
        { text: "SYSTEM", icon: "qrc:/Icons/ICON-Strokes_Settings-112px_white.png", withNotification: false,
          target: SettingsStatemachine.SETTING_SYSTEM },
        { text: "CUSTOMIZE", icon: "qrc:/Icons/ICON-Strokes_Customize-112px_white.png", withNotification: false,
          target: SettingsStatemachine.SETTING_CUSTOMIZE },
        { text: "USER MGMT", icon: "qrc:/Icons/ICON-Strokes_User-MGMT-112px_white.png", withNotification: false,
          target: SettingsStatemachine.SETTING_USER },
        { text: "INFO", icon: "qrc:/Icons/ICON-Strokes_Notifications-112px_white.png", withNotification: true,
          target: SettingsStatemachine.SETTING_INFO }
    ]

    ListView {
        id: idTiles
        objectName: "tiles"
        anchors.fill: parent
        orientation: ListView.Horizontal
        flickableDirection: Flickable.HorizontalFlick
        maximumFlickVelocity: 1500
        spacing: 10
        pressDelay: 300
        preferredHighlightBegin: width / 2 - 80
        preferredHighlightEnd: width / 2 + 80
        highlightRangeMode: ListView.StrictlyEnforceRange
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: idRoot.tileList
        delegate: MainMenuEntry {
            required property var modelData
            objectName: "tile_" + modelData.text
            text: modelData.text
            iconSource: modelData.icon
            notificationIcon: modelData.withNotification ? notificationCenter.menuImage : ""
            onClicked: settingsStateMachine.navigateToMenu(modelData.target)
        }
    }

    Common.ShadowGroup {
        target: idTiles
        shadowLeftSize: 150
        // Black all through: the mode indicator's marks stand over the left tile, whose icon
        // and text would show through them or, cut at the marks, in pieces.
        shadowLeftThirdGradientStopEnable: true
        // (A stop at 1.0 would fall on the band's transparent end and give way to it.)
        shadowLeftThirdGradientStopPosition: 0.99
        shadowLeftThirdGradientStopOpacity: 1.0
        shadowRightSize: 150
        shadowTopEnabled: false
        shadowBottomEnabled: false
    }

    // Settings mode always opens on the first branch.
    Connections {
        target: mainStatemachine
        function onZyrMainstateChanged() {
            if (mainStatemachine.zyrMainstate !== ZyrMainstateEnum.ZYR_SETTINGS_MODE) {
                idTiles.currentIndex = 0
                idTiles.positionViewAtIndex(0, ListView.Center)
            }
        }
    }
}
