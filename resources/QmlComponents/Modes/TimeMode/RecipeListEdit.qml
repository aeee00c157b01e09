import QtQuick 2.15
import "../../CommonItems"

// List of the time recipes (stand-in until the grinding screens exist): one row of 96 px per
// recipe from 80 px down, the current one highlighted; a tap selects a recipe.
Rectangle {
    id: idRoot

    property alias listView: idList
    property bool showRecipeNames: true

    signal recipeSelected(int index)

    width: 480
    height: 360
    color: "black"

    function dosingText(ms) {
        var hundredths = Math.floor(ms / 10)
        var seconds = Math.floor(hundredths / 100)
        var rest = hundredths % 100
        return seconds + "." + (rest < 10 ? "0" + rest : rest) + " s"
    }

    ListView {
        id: idList
        objectName: "recipeList"
        anchors.fill: parent
        topMargin: 80
        interactive: false
        model: recipeControl.installedRecipeList
        delegate: Item {
            id: idRow
            required property int index
            required property var modelData
            readonly property bool current: recipeControl.currentTimeRecipeIndex === index
            width: 480
            height: 96
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 100
                anchors.verticalCenter: parent.verticalCenter
                text: (idRoot.showRecipeNames && idRow.modelData.recipeName ? idRow.modelData.recipeName + "  " : "")
                      + idRoot.dosingText(idRow.modelData.dosingTimeMs)
                textFormat: Text.PlainText
                color: idRow.current ? idMain.colorZyrConfirmGreen : idMain.colorZyrTextWhite
                font.family: "D-DIN Condensed DORVA"
                font.pixelSize: 58
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    recipeControl.currentTimeRecipeIndex = idRow.index
                    idRoot.recipeSelected(idRow.index)
                }
            }
        }
    }
}
