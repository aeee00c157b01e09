import QtQuick 2.15
import QtTest 1.2

// The beans list over the factory beans (Espresso, Filter, Turkish).
LibraryCase {
    name: "BeansList"

    function initLibraryTest() {
        openBeansList()
    }

    function row(index) {
        return child(page.beansList, "bean" + index)
    }

    function swipeOpen(item) {
        mouseDrag(item, 400, item.height / 2, -300, 0)
        tryVerify(function() { return item.atXEnd }, 3000)
    }

    function test_plusHiddenAtMaximum() {
        verify(button("rightButton").visible)
        while (beans().length < recipeControl.maxLibraryRecipesNum)
            recipeControl.addLibraryRecipe(recipeControl.createLibraryRecipe())
        verify(!button("rightButton").visible)
        recipeControl.deleteLibraryRecipe(0)
        verify(button("rightButton").visible)
    }

    function test_trashHiddenWithOneBean() {
        swipeOpen(row(0))
        verify(child(row(0), "trash").visible)
        recipeControl.deleteLibraryRecipe(2)
        recipeControl.deleteLibraryRecipe(1)
        compare(beans().length, 1)
        swipeOpen(row(0))
        verify(child(row(0), "editButton").visible)
        verify(!child(row(0), "trash").visible)
    }

    function test_trashDeletesOnLongPress() {
        swipeOpen(row(2))
        var trash = child(row(2), "trash")
        tap(trash)
        compare(beans().length, 3)
        hold(trash, function() { return beans().length === 2 })
        compare(recipeFixture.recipeEvents(), ["delete Turkish"])
        compare(recipeFixture.fileBeans().length, 2)
    }

    // A tap selects at once and closes the list a little later; each tap starts over.
    function test_tapSelectsThenCloses() {
        tap(row(1))
        compare(recipeControl.currentLibraryRecipeIndex, 1)
        compare(overlayView.depth, 1)
        tap(row(2))
        compare(recipeControl.currentLibraryRecipeIndex, 2)
        compare(overlayView.depth, 1)
        tryCompare(overlayView, "depth", 0, 3000)
        compare(child(page, "beanName").text, "Turkish")
        // Only the burrs' own follow-up moves them: the list announced nothing.
        wait(0)
        compare(agsaMotionScheduler.startDelayedAgsaCount, 0)
    }

    // Editors opened from the list close back to it.
    function test_editFromListReturns_data() {
        return [
            { tag: "long press", how: "hold" },
            { tag: "edit button", how: "button" }
        ]
    }

    function test_editFromListReturns(data) {
        if (data.how === "hold") {
            hold(row(1), function() { return currentPage() !== page.beansList })
        } else {
            swipeOpen(row(1))
            tap(child(row(1), "editButton"))
        }
        compare(currentPage().objectName, "Library_EditBeansNamePage")
        compare(page.beanEditor.bean, beans()[1])
        verify(page.beanEditor.fromList)
        verify(!page.beanEditor.isCurrent)
        tap(button("closeButton"))
        compare(currentPage(), page.beansList)
        compare(recipeFixture.recipeEvents(), [])
    }

    // A new grind size of the current bean, saved from the list, moves the burrs once the
    // list is gone; a new motor speed does not.
    function test_grindSizeChangeAnnounced_data() {
        return [
            { tag: "grind size", size: 480, speed: 1500, announced: 1 },
            { tag: "motor speed only", size: 50, speed: 1000, announced: 0 }
        ]
    }

    function test_grindSizeChangeAnnounced(data) {
        hold(row(0), function() { return currentPage() !== page.beansList })
        verify(page.beanEditor.isCurrent)
        page.beanEditor.grindingSize = data.size
        page.beanEditor.motorSpeed = data.speed
        longPressRight()
        compare(currentPage(), page.beansList)
        compare(page.beansList.grindSizeChangeAnnounced, data.announced === 1)
        compare(agsaMotionScheduler.startDelayedAgsaCount, 0)
        tap(button("closeButton"))
        compare(overlayView.depth, 0)
        wait(0)
        tryCompare(agsaMotionScheduler, "startDelayedAgsaCount", data.announced)
        verify(!page.beansList.grindSizeChangeAnnounced)
    }
}
