import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../TimeMode"
import "../../CommonItems"
import "../../Style"

// The touch gestures: swipe, tap and long press, each explained and then demonstrated.
OverlayWorkflow {
    id: idWorkflow

    property Item modeSelector: null
    property real timeScale: 1.0

    signal skipped()

    objectName: "TutorialMode_InteractionTutorial"

    // One round of the tap demonstration: open the recipe list, pick a recipe, back to the
    // centre.
    component TapRound: SequentialAnimation {
        id: idRound
        property ModeDemoPage page: null
        property Item recipeList: null
        property int recipe: 0
        property real timeScale: 1.0

        PauseAnimation { duration: 1000 * idRound.timeScale }
        FingerPress {
            finger: idRound.page.finger
            timeScale: idRound.timeScale
            onAction: idRound.recipeList.visible = true
        }
        PauseAnimation { duration: 1000 * idRound.timeScale }
        FingerMove {
            finger: idRound.page.finger
            timeScale: idRound.timeScale
            toX: 100
            toY: 80 + 96 * idRound.recipe + 48 - idRound.page.finger.height / 2
        }
        PauseAnimation { duration: 1000 * idRound.timeScale }
        FingerPress {
            finger: idRound.page.finger
            timeScale: idRound.timeScale
            onAction: recipeControl.currentTimeRecipeIndex = idRound.recipe
        }
        PauseAnimation { duration: 500 * idRound.timeScale }
        ScriptAction { script: idRound.recipeList.visible = false }
        PauseAnimation { duration: 500 * idRound.timeScale }
        FingerMove {
            finger: idRound.page.finger
            timeScale: idRound.timeScale
            toX: idRound.page.width / 2 - idRound.page.finger.width / 2
            toY: idRound.page.height / 2 - idRound.page.finger.height / 2
        }
    }

    ModeDescriptionPage {
        id: idIntro
        objectName: "interactionIntro"
        modeSelector: idWorkflow.modeSelector
        text: "Learn the integrated\ntouch screen gestures!"
        skipButton: true
        onSkipClicked: idWorkflow.skipped()
    }

    ModeDescriptionPage {
        objectName: "interactionSwipe"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_LIBRARY_MODE
        modeIndicatorVisible: false
        titleText: "Swipe"
        text: "Swipe vertically or\nhorizontally to reveal\nmenus and actions"
        showMeButton: true
    }

    ModeDemoPage {
        id: idSwipeDemo
        objectName: "interactionSwipeDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_LIBRARY_MODE
        timeScale: idWorkflow.timeScale
        onDemonstrationStarting: {
            mode = ZyrMainstateEnum.ZYR_LIBRARY_MODE
            modeSelector.blendOutEnabled = false
        }
        demonstration: SequentialAnimation {
            PauseAnimation { duration: 1000 * idSwipeDemo.timeScale }
            FingerFlyIn {
                finger: idSwipeDemo.finger
                timeScale: idSwipeDemo.timeScale
                toX: 280
                toY: idSwipeDemo.height - 70
            }
            SequentialAnimation {
                loops: Animation.Infinite
                ScriptAction { script: idSwipeDemo.mode = ZyrMainstateEnum.ZYR_SETTINGS_MODE }
                FingerDrag {
                    finger: idSwipeDemo.finger
                    timeScale: idSwipeDemo.timeScale
                    from: idSwipeDemo.height - 70
                    to: 70
                }
                PauseAnimation { duration: 2000 * idSwipeDemo.timeScale }
                ScriptAction { script: idSwipeDemo.mode = ZyrMainstateEnum.ZYR_LIBRARY_MODE }
                FingerDrag {
                    finger: idSwipeDemo.finger
                    timeScale: idSwipeDemo.timeScale
                    from: 70
                    to: idSwipeDemo.height - 70
                }
                PauseAnimation { duration: 2000 * idSwipeDemo.timeScale }
            }
        }
    }

    ModeDescriptionPage {
        objectName: "interactionTap"
        modeSelector: idWorkflow.modeSelector
        modeIndicatorVisible: false
        titleText: "Tap"
        text: "Tap to select an item"
        showMeButton: true
    }

    ModeDemoPage {
        id: idTapDemo
        objectName: "interactionTapDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_TIME_MODE
        timeScale: idWorkflow.timeScale
        backdrop: idRecipeList.visible
        // The mode marks would lie on the open list's icons.
        modeIndicatorVisible: !idRecipeList.visible
        onDemonstrationStarting: {
            recipeControl.currentTimeRecipeIndex = 0
            idRecipeList.visible = false
        }
        onDemonstrationStopped: idRecipeList.visible = false

        RecipeListEdit {
            id: idRecipeList
            objectName: "tapDemoRecipeList"
            anchors.fill: parent
            visible: false
            showRecipeNames: false
            enabled: false
            // The demonstration taps the first two rows: the list shows those whole and the
            // top of the third, fading out, clear of the back button.
            listView.anchors.bottomMargin: height - listView.anchors.topMargin - 2 * 96 - 28
        }

        demonstration: SequentialAnimation {
            PauseAnimation { duration: 1000 * idTapDemo.timeScale }
            FingerFlyIn {
                finger: idTapDemo.finger
                timeScale: idTapDemo.timeScale
                toX: idTapDemo.width / 2
                toY: idTapDemo.height / 2
            }
            SequentialAnimation {
                loops: Animation.Infinite
                TapRound {
                    page: idTapDemo
                    recipeList: idRecipeList
                    timeScale: idTapDemo.timeScale
                    recipe: Math.max(0, Math.min(recipeControl.currentTimeRecipeCount - 1, 1))
                }
                TapRound {
                    page: idTapDemo
                    recipeList: idRecipeList
                    timeScale: idTapDemo.timeScale
                    recipe: 0
                }
            }
        }
    }

    ModeDescriptionPage {
        objectName: "interactionLongPress"
        modeSelector: idWorkflow.modeSelector
        titleText: "Long press"
        text: "Long press to edit, save,\nor delete"
        showMeButton: true
    }

    ModeDemoPage {
        id: idLongPressDemo
        objectName: "interactionLongPressDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_TIME_MODE
        timeScale: idWorkflow.timeScale
        rightAction: idEditor.visible ? ZyrButton.ButtonType.NONE : ZyrButton.ButtonType.NEXT

        readonly property var recipe: {
            var list = recipeControl.installedRecipeList
            var index = recipeControl.currentTimeRecipeIndex
            return list && index >= 0 && index < list.length ? list[index] : null
        }
        readonly property bool statusBarShown: settingsSerializer.showTemp || settingsSerializer.showRpm

        onDemonstrationStarting: {
            idDurationCopy.dosingTimeMs = recipe ? recipe.dosingTimeMs : 0
            idEditor.visible = false
        }
        onDemonstrationStopped: {
            idEditor.visible = false
            idTupleLongPress.stop()
            idOkLongPress.stop()
        }

        // The demonstration edits this copy, never the recipe.
        QtObject {
            id: idDurationCopy
            property int dosingTimeMs: 0
        }

        // Hides the live page's dosing time, which lies higher than this copy, from below the
        // grind-size strip (its marks end 60 px down) to above the recipe's name, and from the
        // mode marks to the live page's vessel icon (80 px at the right edge), which stays.
        Rectangle {
            x: 48
            y: 64
            width: parent.width - x - 80
            height: 176
            color: "black"
        }

        TupleValue {
            id: idTuple
            objectName: "longPressDemoTuple"
            anchors.centerIn: parent
            decimals: 2
            pixelSize: idLongPressDemo.statusBarShown && idLongPressDemo.recipe
                       && idLongPressDemo.recipe.showRecipeName ? 150 : 200
            preDecimalValue: Math.floor(idDurationCopy.dosingTimeMs / 1000)
            postDecimalValue: Math.floor(idDurationCopy.dosingTimeMs % 1000 / 10)
            showDecimal: preDecimalValue < 100
            tupleAnimation: idTupleLongPress

            LongPressAnimation {
                id: idTupleLongPress
                enabled: false
                fillColor: Style.colorZyrConfirmGreen
            }
        }

        EditDurationPage {
            id: idEditor
            objectName: "longPressDemoEditor"
            anchors.fill: parent
            visible: false
            enabled: false
            workflow: idDurationCopy

            Rectangle {
                anchors.fill: parent
                z: -1
                color: "black"
            }
            Item {
                objectName: "longPressDemoOk"
                width: 72
                height: 72
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                layer.enabled: idOkLongPress.layerEnabled
                layer.effect: LongPressShaderEffect { longPressAnimation: idOkLongPress }
                ZyrButton {
                    buttonType: ZyrButton.ButtonType.OK
                }
                LongPressAnimation {
                    id: idOkLongPress
                    fillColor: Style.colorZyrConfirmGreen
                }
            }
        }

        demonstration: SequentialAnimation {
            PauseAnimation { duration: 1000 * idLongPressDemo.timeScale }
            FingerFlyIn {
                finger: idLongPressDemo.finger
                timeScale: idLongPressDemo.timeScale
                toX: idLongPressDemo.width / 2
                toY: idLongPressDemo.height / 2
            }
            SequentialAnimation {
                loops: Animation.Infinite
                FingerLongPress {
                    finger: idLongPressDemo.finger
                    timeScale: idLongPressDemo.timeScale
                    longPressAnimation: idTupleLongPress
                    onAction: idEditor.visible = true
                }
                PauseAnimation { duration: 1000 * idLongPressDemo.timeScale }
                ScriptAction { script: idEditor.preDecimalNumberWheel.incByNeighbour() }
                FingerDrag {
                    finger: idLongPressDemo.finger
                    timeScale: idLongPressDemo.timeScale
                    from: idLongPressDemo.height / 2
                    to: idLongPressDemo.height * 0.8
                }
                PauseAnimation { duration: 500 * idLongPressDemo.timeScale }
                FingerMove {
                    finger: idLongPressDemo.finger
                    timeScale: idLongPressDemo.timeScale
                    toX: idLongPressDemo.width - 72 + 4
                    toY: idLongPressDemo.height - 72 + 4
                }
                PauseAnimation { duration: 500 * idLongPressDemo.timeScale }
                FingerLongPress {
                    finger: idLongPressDemo.finger
                    timeScale: idLongPressDemo.timeScale
                    longPressAnimation: idOkLongPress
                    onAction: idEditor.visible = false
                }
                FingerMove {
                    finger: idLongPressDemo.finger
                    timeScale: idLongPressDemo.timeScale
                    toX: idLongPressDemo.width / 2 - idLongPressDemo.finger.width / 2
                    toY: idLongPressDemo.height / 2 - idLongPressDemo.finger.height / 2
                }
                PauseAnimation { duration: 1000 * idLongPressDemo.timeScale }
            }
        }
    }
}
