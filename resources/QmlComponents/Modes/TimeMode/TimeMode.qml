import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// Time mode page (stand-in until the recipe screens exist): the dosing time of the current
// time recipe.
ModePage {
    id: idRoot

    readonly property var currentRecipe: {
        var list = recipeControl.installedRecipeList
        var index = recipeControl.currentTimeRecipeIndex
        return list && index >= 0 && index < list.length ? list[index] : null
    }
    readonly property int dosingTimeMs: currentRecipe !== null ? currentRecipe.dosingTimeMs : 0

    objectName: "time"
    title: "Time Mode"
    stateId: ZyrMainstateEnum.ZYR_TIME_MODE

    mainContent: Item {
        anchors.fill: parent
        TupleValue {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: idRoot.statusBarVisible ? -20 : 10
            pixelSize: idRoot.statusBarVisible ? 150 : 200
            preDecimalValue: Math.floor(idRoot.dosingTimeMs / 1000)
            postDecimalValue: Math.floor(idRoot.dosingTimeMs / 10) % 100
            decimals: 2
            showDecimal: idRoot.dosingTimeMs < 100000
            showUnits: true
            unitString: "s"
        }
    }

    StatusBar {
        id: idStatusBar
        visible: idRoot.statusBarVisible
    }
}
