import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

// Pictures of the tutorial pages and of a moment of each demonstration. A demonstration is
// held at its moment, which it passes in every round, and the picture is taken once the
// scene has come to rest there: no picture depends on how fast the machine runs the demo.
ScreenshotCase {
    name: "TutorialShots"

    function test_tutorialPages_data() {
        return [
            { tag: "interactionIntro", stage: "modesTutorial" },
            { tag: "interactionSwipe", stage: "modesTutorial" },
            { tag: "interactionSwipeDemo", stage: "modesTutorial", moment: swipedToSettings },
            { tag: "interactionTapDemo", stage: "modesTutorial", moment: recipeListOpen },
            { tag: "interactionLongPress", stage: "modesTutorial" },
            { tag: "interactionLongPressDemo", stage: "modesTutorial", moment: editorOpened },
            { tag: "interactionLongPressDemo-time", page: "interactionLongPressDemo", stage: "modesTutorial",
              moment: timeBeforePress },
            { tag: "modesTime", stage: "modesTutorial" },
            { tag: "modesTimeDemo", stage: "modesTutorial", moment: carouselAtRest },
            { tag: "gsaIntro", stage: "gsaTutorial" },
            { tag: "gsaFineDemo", stage: "gsaTutorial", moment: fineLayerOpen },
            { tag: "gsaQuickSaveDemo", stage: "gsaTutorial", moment: fingerOnHeader },
            { tag: "gsaAutomaticDemo", stage: "gsaTutorial", moment: fingerBeforeSwipe }
        ]
    }

    function carouselAtRest(page) {
        var carousel = shell().modeSelector.swipeView.contentItem
        return mainStatemachine.zyrMainstate === page.mode && carousel.currentItem
            && Math.abs(carousel.contentY - carousel.currentItem.y) < 0.5
    }

    // The finger rests, not pressing, with its centre at (x, y).
    function fingerRestsAt(page, x, y) {
        var finger = page.finger
        return finger.visible && finger.opacity === 1 && !finger.pressed
            && Math.abs(finger.x + finger.width / 2 - x) < 0.5 && Math.abs(finger.y + finger.height / 2 - y) < 0.5
    }

    // Between two swipes: the carousel rests on the settings mode and the finger has let go
    // at the top. Mid-swipe the modes' texts pass the screen's edges.
    function swipedToSettings(page) {
        return mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_SETTINGS_MODE && carouselAtRest(page)
            && fingerRestsAt(page, page.finger.x + page.finger.width / 2, 70)
    }

    // The tap has opened the recipe list; the finger still rests where it tapped.
    function recipeListOpen(page) {
        return findChild(page, "tapDemoRecipeList").visible && fingerRestsAt(page, page.width / 2, page.height / 2)
    }

    // The long press has opened the duration editor; the finger has let go over the time.
    function editorOpened(page) {
        return findChild(page, "longPressDemoEditor").visible && fingerRestsAt(page, page.width / 2, page.height / 2)
    }

    // Before the long press: the finger rests over the copy of the time, the editor hidden.
    function timeBeforePress(page) {
        return !findChild(page, "longPressDemoEditor").visible && fingerRestsAt(page, page.width / 2, page.height / 2)
    }

    // The tap has opened the fine adjustment; the finger rests in the middle.
    function fineLayerOpen(page) {
        return findChild(page, "fineDemoLayer").visible && fingerRestsAt(page, page.width / 2, page.height / 2)
    }

    // The finger has flown to the header and waits to press it; the recipe's value differs.
    function fingerOnHeader(page) {
        var header = findChild(page, "quickSaveDemoHeader")
        return header.currentGrindingSize !== header.currentDddValue
            && fingerRestsAt(page, page.width * (header.recipeValueIsSmaller ? 0.25 : 0.75), header.height / 2)
    }

    // The finger has flown in and waits to swipe to the next recipe.
    function fingerBeforeSwipe(page) {
        return recipeControl.currentTimeRecipeIndex === 0 && fingerRestsAt(page, page.rightX, page.height / 2)
    }

    function test_tutorialPages(data) {
        load("ZyrUi.qml")
        shell().welcomeHandler.start({ stage: data.stage })
        if (data.tag === "modesTime" || data.tag === "modesTimeDemo")
            shell().overlayView.reroute(shell().welcomeHandler.welcomeMode.modesTutorial)
        var target = pageNamed(data.page || data.tag)
        if (shell().overlayView.currentItem !== target)
            shell().overlayView.go(target)
        tryVerify(function() { return target.active }, 5000, "the page shown")
        if (data.moment) {
            // Held in the same turn as it is seen, before the demonstration moves on.
            tryVerify(function() {
                if (!data.moment(target))
                    return false
                if (target.demonstration)
                    target.demonstration.pause()
                return true
            }, 30000, "the demonstration's moment")
        }
        shoot("tutorial-" + data.tag)
    }
}
