import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// One row of the time-recipe list: dosing time, grind size and vessel, the name below when
// it is shown. Swiped open it offers the edit button and, with more than one recipe, the
// trash, which deletes on a long press only.
SwipableListItem {
    id: idRow

    property var recipe: null
    property bool current: false
    property bool showName: true
    property bool deletable: true
    readonly property bool nameShown: showName && recipe !== null && recipe.showRecipeName === true
                                      && !!recipe.recipeName
    readonly property color textColor: current ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
    readonly property var vesselIcons: [
        "qrc:/Icons/ICON-Strokes_Single-80px_portafilter_white.png",
        "qrc:/Icons/ICON-Strokes_Double-80px_portafilter_white.png",
        "qrc:/Icons/ICON-Strokes_Bottomless-80px_portafilter_white.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Cup_white.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Filter_white.png",
        "qrc:/Icons/ICON-Strokes_Double-V2-80px_Filter_white.png"
    ]

    signal editClicked()
    signal deleteLongPressed()

    height: nameShown ? 128 : 96
    leftPadding: 24

    controls: [
        ZyrButton {
            objectName: "editButton"
            buttonType: ZyrButton.ButtonType.EDIT
            onClicked: idRow.editClicked()
        },
        Item {
            objectName: "trash"
            width: 72
            height: 72
            visible: idRow.deletable
            layer.enabled: idTrashLongPress.layerEnabled
            layer.effect: LongPressShaderEffect { longPressAnimation: idTrashLongPress }
            Image {
                anchors.centerIn: parent
                source: "qrc:/Icons/ICON_Trashcan-72px_white.png"
            }
            LongPressAnimation {
                id: idTrashLongPress
                objectName: "trashLongPress"
                longPressOnly: true
                fillColor: Style.colorZyrConfirmRed
                onLongPressed: {
                    stop()
                    idRow.deleteLongPressed()
                }
            }
        }
    ]

    Column {
        anchors.verticalCenter: parent.verticalCenter
        Row {
            height: 72
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/Icons/ICON_Timer-56px_white 50%.png"
            }
            Label {
                objectName: "dosingText"
                anchors.verticalCenter: parent.verticalCenter
                width: 136
                text: idRow.recipe ? (Math.floor(idRow.recipe.dosingTimeMs / 100) / 10).toFixed(1) + " s" : ""
                color: idRow.textColor
                pixelSize: 50
            }
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/Icons/ICON_DiscDistance-56px_white 50%.png"
            }
            Label {
                objectName: "grindSizeText"
                anchors.verticalCenter: parent.verticalCenter
                width: 76
                text: idRow.recipe ? String(idRow.recipe.grindingSize) : ""
                color: idRow.textColor
                pixelSize: 50
            }
            Image {
                objectName: "vessel"
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                height: 56
                visible: idRow.recipe !== null && idRow.recipe.recipeIconOn === true
                opacity: idRow.current ? 1.0 : 0.5
                source: idRow.recipe ? idRow.vesselIcons[idRow.recipe.portaFilterIndex] || "" : ""
            }
        }
        Label {
            objectName: "nameText"
            visible: idRow.nameShown
            width: 360
            elide: Text.ElideRight
            text: idRow.nameShown ? idRow.recipe.recipeName : ""
            color: idRow.textColor
            pixelSize: 45
        }
    }
}
