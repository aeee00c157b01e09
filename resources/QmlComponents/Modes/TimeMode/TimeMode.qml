import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// Time mode page: the time recipes side by side, one per screen width; a swipe selects a
// recipe, and while a grind runs the selected one counts the elapsed grind time.
ModePage {
    id: idRoot

    readonly property var recipeList: recipeControl.installedRecipeList
    readonly property var currentRecipe: {
        var index = recipeControl.currentTimeRecipeIndex
        return recipeList && index >= 0 && index < recipeList.length ? recipeList[index] : null
    }
    readonly property int elapsedMs: Math.max(0, grindController.grindElapsedTime)
    readonly property var vesselIcons: [
        "qrc:/Icons/ICON-Strokes_Single-80px_portafilter_white.png",
        "qrc:/Icons/ICON-Strokes_Double-80px_portafilter_white.png",
        "qrc:/Icons/ICON-Strokes_Bottomless-80px_portafilter_white.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Cup_white.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Filter_white.png",
        "qrc:/Icons/ICON-Strokes_Double-V2-80px_Filter_white.png"
    ]

    objectName: "time"
    title: "Time Mode"
    stateId: ZyrMainstateEnum.ZYR_TIME_MODE
    showDdd: currentRecipe !== null && currentRecipe.showCoarseness === true

    function positionOnCurrent() {
        var index = recipeControl.currentTimeRecipeIndex
        if (index >= 0 && index < idList.count)
            idList.positionViewAtIndex(index, ListView.Beginning)
        idList.currentIndex = index
    }

    // A selection made elsewhere (the recipe list, a restored state) moves the list there.
    Connections {
        target: recipeControl
        function onCurrentTimeRecipeIndexChanged() { idRoot.positionOnCurrent() }
    }

    mainContent: ListView {
        id: idList
        objectName: "timeRecipeList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 0
        boundsBehavior: Flickable.StopAtBounds
        interactive: !idRoot.productRunning
        model: idRoot.recipeList

        onMovementEnded: {
            if (currentIndex !== recipeControl.currentTimeRecipeIndex)
                recipeControl.currentTimeRecipeIndex = currentIndex
        }
        onModelChanged: idRoot.positionOnCurrent()
        onVisibleChanged: if (visible) idRoot.positionOnCurrent()
        Component.onCompleted: idRoot.positionOnCurrent()

        delegate: Item {
            id: idItem
            required property int index
            required property var modelData
            // The running grind counts on the selected recipe only.
            readonly property int shownMs: idRoot.productRunning && index === recipeControl.currentTimeRecipeIndex
                                           ? idRoot.elapsedMs : modelData.dosingTimeMs
            readonly property bool nameShown: modelData.showRecipeName === true

            objectName: "timeRecipe" + index
            width: 480
            height: 360

            TupleValue {
                objectName: "timeValue"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: (idRoot.statusBarVisible ? -20 : 10) - (idItem.nameShown ? 30 : 0)
                pixelSize: idRoot.statusBarVisible && idItem.nameShown ? 150 : 200
                preDecimalValue: Math.floor(idItem.shownMs / 1000)
                postDecimalValue: Math.floor(idItem.shownMs / 10) % 100
                decimals: 2
                showDecimal: idItem.shownMs < 100000
                showUnits: true
                unitString: "s"
            }

            Text {
                objectName: "recipeName"
                visible: idItem.nameShown
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: idRoot.statusBarVisible ? 72 : 24
                width: 400
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: idItem.modelData.recipeName || ""
                textFormat: Text.PlainText
                color: idMain.colorZyrTextGrey
                font.family: "D-DIN Condensed DORVA"
                font.pixelSize: idRoot.statusBarVisible ? 45 : 58
            }
        }
    }

    Image {
        objectName: "vesselIcon"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 80
        height: 80
        visible: idRoot.currentRecipe !== null && idRoot.currentRecipe.recipeIconOn === true && !idRoot.mainContent.moving
        source: idRoot.currentRecipe !== null ? idRoot.vesselIcons[idRoot.currentRecipe.portaFilterIndex] || "" : ""
    }

    StatusBar {
        id: idStatusBar
        visible: idRoot.statusBarVisible
    }
}
