import QtQuick 2.15
import QtGraphicalEffects 1.15
import ZyrQmlApi 1.0
import "../Style"

// Marks of the carousel pages at the left edge; a tap on a mark selects its mode.
Item {
    id: idRoot

    property int currentMode: mainStatemachine.zyrMainstate
    property bool timeModeEnabled: false
    property bool libraryModeEnabled: false
    property color highlightColor: Style.colorZyrTextWhite
    property color inactiveColor: Style.colorZyrTextGrey

    readonly property int recipeCount: recipeControl.currentTimeRecipeCount
    readonly property int recipeIndex: recipeControl.currentTimeRecipeIndex
    readonly property int markX: 21

    signal selectMode(int mode)

    width: 85
    height: idColumn.height
    anchors.left: parent ? parent.left : undefined
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined

    function markColor(mode) {
        return currentMode === mode ? highlightColor : inactiveColor
    }

    Column {
        id: idColumn
        width: parent.width
        spacing: 16

        Item {
            objectName: "classicMark"
            width: parent.width
            height: 32
            Rectangle {
                x: idRoot.markX
                width: 6
                height: 32
                radius: 2
                color: idRoot.markColor(ZyrMainstateEnum.ZYR_CLASSIC_MODE)
            }
            MouseArea {
                objectName: "classicMarkArea"
                anchors.centerIn: parent
                width: parent.width
                height: 60
                onClicked: idRoot.selectMode(ZyrMainstateEnum.ZYR_CLASSIC_MODE)
            }
        }

        Item {
            objectName: "timeMark"
            visible: idRoot.timeModeEnabled
            width: parent.width
            height: 32
            Row {
                x: idRoot.markX
                height: 32
                spacing: idRoot.recipeCount > 5 ? 4 : 6
                Repeater {
                    model: Math.max(1, idRoot.recipeCount)
                    Rectangle {
                        readonly property bool isCurrentRecipe: index === idRoot.recipeIndex
                        width: idRoot.recipeCount > 4 && !isCurrentRecipe ? 3 : 6
                        height: 32
                        radius: 2
                        color: idRoot.currentMode === ZyrMainstateEnum.ZYR_TIME_MODE && isCurrentRecipe
                               ? idRoot.highlightColor : idRoot.inactiveColor
                    }
                }
            }
            MouseArea {
                objectName: "timeMarkArea"
                anchors.centerIn: parent
                width: parent.width
                height: 32 + 16
                onClicked: idRoot.selectMode(ZyrMainstateEnum.ZYR_TIME_MODE)
            }
        }

        Item {
            objectName: "libraryMark"
            visible: idRoot.libraryModeEnabled
            width: parent.width
            height: 32
            Rectangle {
                x: idRoot.markX
                width: 6
                height: 32
                radius: 2
                color: idRoot.markColor(ZyrMainstateEnum.ZYR_LIBRARY_MODE)
            }
            MouseArea {
                objectName: "libraryMarkArea"
                anchors.centerIn: parent
                width: parent.width
                height: 32 + 16
                onClicked: idRoot.selectMode(ZyrMainstateEnum.ZYR_LIBRARY_MODE)
            }
        }

        Item {
            objectName: "settingsMark"
            width: parent.width
            height: 20 + 32
            readonly property bool isCurrent: idRoot.currentMode === ZyrMainstateEnum.ZYR_SETTINGS_MODE
            Item {
                x: 8
                y: 20
                width: 32 + 16
                height: 32
                opacity: parent.isCurrent ? 1.0 : 0.5
                Image {
                    id: idSettingsIcon
                    width: 32
                    height: 32
                    source: "qrc:/Icons/settings_indicator.png"
                }
                ColorOverlay {
                    anchors.fill: idSettingsIcon
                    source: idSettingsIcon
                    color: idRoot.highlightColor
                    visible: parent.parent.isCurrent && !Qt.colorEqual(idRoot.highlightColor, "white")
                }
                Image {
                    objectName: "notificationBadge"
                    x: 32
                    y: 8
                    width: 16
                    height: 16
                    source: notificationCenter.modeIndicatorImage
                    visible: source != ""
                }
            }
            MouseArea {
                objectName: "settingsMarkArea"
                x: 0
                y: 20 + 16 - 30
                width: parent.width
                height: 60
                onClicked: idRoot.selectMode(ZyrMainstateEnum.ZYR_SETTINGS_MODE)
            }
        }
    }
}
