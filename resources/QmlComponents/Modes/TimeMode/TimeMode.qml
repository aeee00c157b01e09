import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"
import "../../Style"

// Time mode page: the time recipes side by side, one per screen width; a swipe selects a
// recipe, and while a grind runs the selected one counts the elapsed grind time. A tap on
// the time opens the recipe list, a long press the editor; the editor works on copies of
// the recipe's values and hands them to the recipe model when it saves.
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

    // Opens the editor at page (its first when null) for the recipe, from the list or the
    // page; a recipe that is not persisted yet is new and becomes the current one.
    function openEditor(recipe, page, fromList) {
        if (!recipe)
            return
        var workflow = editor()
        workflow.recipe = recipe
        workflow.isNewItem = recipe.persisted !== true
        workflow.isCurrent = workflow.isNewItem || recipe === currentRecipe
        workflow.fromList = fromList
        workflow.dosingTimeMs = recipe.dosingTimeMs
        workflow.grindingSize = recipe.grindingSize
        workflow.motorSpeed = recipe.motorSpeed
        workflow.portaFilterIndex = recipe.portaFilterIndex
        workflow.recipeIconOn = recipe.recipeIconOn
        workflow.showCoarseness = recipe.showCoarseness
        workflow.recipeName = recipe.recipeName
        workflow.showRecipeName = recipe.showRecipeName
        workflow.initialPage = typeof page === "string" ? workflow[page] : page
        if (fromList)
            idMain.overlayView.reroute(workflow)
        else
            idMain.overlayView.show(workflow)
    }

    // The recipe list and the editor are shown only on a tap: each is made, its types loaded,
    // when first asked for.
    property var _recipeList: null
    property var _editor: null

    function recipeListPage() {
        if (!_recipeList) {
            var list = createFromFile(Qt.resolvedUrl("RecipeListEdit.qml"))
            list.editRequested.connect(function(index) {
                idRoot.openEditor(recipeControl.installedRecipeList[index], null, true)
            })
            list.addRequested.connect(function() {
                var recipe = recipeControl.createTimeRecipe()
                if (!recipe)
                    return
                idRoot.openEditor(recipe, null, true)
                list.recipeChangeAnnounced = true
            })
            _recipeList = list
        }
        return _recipeList
    }

    function editor() {
        if (!_editor)
            _editor = createFromFile(Qt.resolvedUrl("TimeRecipeEditor.qml"), { timeMode: idRoot })
        return _editor
    }

    function openRecipeList() {
        idMain.overlayView.show(recipeListPage())
    }

    function saveEditor() {
        var workflow = editor()
        var listPage = recipeListPage()
        var recipe = workflow.recipe
        if (workflow.isNewItem) {
            var index = recipeControl.addTimeRecipe(recipe)
            if (index >= 0)
                recipeControl.currentTimeRecipeIndex = index
        }
        if (workflow.isCurrent && workflow.grindingSize !== recipe.grindingSize)
            listPage.recipeChangeAnnounced = true
        recipeControl.editTimeRecipe(recipe, workflow.dosingTimeMs, workflow.grindingSize, workflow.motorSpeed,
                                     workflow.portaFilterIndex, workflow.recipeIconOn, workflow.showCoarseness,
                                     workflow.recipeName, workflow.showRecipeName)
        finishEditor()
    }

    function deleteEdited() {
        var workflow = editor()
        var list = recipeControl.installedRecipeList
        for (var i = 0; i < list.length; ++i) {
            if (list[i] === workflow.recipe) {
                recipeControl.deleteTimeRecipe(i)
                break
            }
        }
        recipeListPage().recipeChangeAnnounced = true
        finishEditor()
    }

    function finishEditor() {
        if (editor().fromList)
            idMain.overlayView.go(recipeListPage())
        else
            idMain.overlayView.close()
    }

    // The burrs follow a changed recipe once the list and the editor are gone.
    function announceRecipeChange() {
        if (!_recipeList || !_recipeList.recipeChangeAnnounced)
            return
        _recipeList.recipeChangeAnnounced = false
        agsaMotionScheduler.startDelayedAgsa()
    }

    onSaveCurrentDdd: {
        var recipe = currentRecipe
        if (recipe)
            recipeControl.editTimeRecipe(recipe, recipe.dosingTimeMs, dddValue, recipe.motorSpeed,
                                         recipe.portaFilterIndex, recipe.recipeIconOn, recipe.showCoarseness,
                                         recipe.recipeName, recipe.showRecipeName)
    }

    Connections {
        target: idMain.overlayView !== undefined ? idMain.overlayView : null
        function onVisibleChanged() {
            if (!idMain.overlayView.visible)
                idRoot.announceRecipeChange()
        }
    }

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
            width: Sizes.screenWidth
            height: Sizes.screenHeight

            TupleValue {
                id: idTime
                objectName: "timeValue"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: (idRoot.statusBarVisible ? -20 : 10) - (idItem.nameShown ? 30 : 0)
                // Three digits of seconds at the full size reach into the mode marks.
                pixelSize: (idRoot.statusBarVisible && idItem.nameShown) || idItem.shownMs >= 100000 ? 150 : 200
                preDecimalValue: Math.floor(idItem.shownMs / 1000)
                postDecimalValue: Math.floor(idItem.shownMs / 10) % 100
                decimals: 2
                showDecimal: idItem.shownMs < 100000
                showUnits: true
                unitString: "s"
                tupleAnimation: idTimeLongPress

                LongPressAnimation {
                    id: idTimeLongPress
                    objectName: "timeLongPress"
                    enabled: !idRoot.productRunning
                    fillColor: Style.colorZyrConfirmGreen
                    onSimplePressed: idRoot.openRecipeList()
                    onLongPressed: {
                        stop()
                        idRoot.openEditor(idRoot.currentRecipe, null, false)
                    }
                }
            }

            Label {
                objectName: "recipeName"
                visible: idItem.nameShown
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: idRoot.statusBarVisible ? 72 : 24
                width: 400
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: idItem.modelData.recipeName || ""
                textColor: Label.TextColor.Grey
                pixelSize: idRoot.statusBarVisible ? 45 : 58

                LongPressAnimation {
                    objectName: "nameLongPress"
                    enabled: !idRoot.productRunning
                    longPressOnly: true
                    fillColor: Style.colorZyrConfirmGreen
                    onLongPressed: {
                        stop()
                        idRoot.openEditor(idRoot.currentRecipe, "namePage", false)
                    }
                }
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
        cornersTaken: idRoot.cornersTaken
        objectName: "statusBar"
        visible: idRoot.statusBarVisible
        onRpmEditSelected: idRoot.openEditor(idRoot.currentRecipe, "speedPage", false)
    }
}
