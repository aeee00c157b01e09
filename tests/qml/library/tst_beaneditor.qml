import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/Style"

// The bean editor on the factory beans (Espresso 50 µm, Filter, Turkish; 1500 rpm each).
LibraryCase {
    name: "BeanEditor"

    function editorPage(index) {
        return page.beanWorkflow().pages[index]
    }

    function openCurrent(index) {
        page.openCurrentBeanEditor(editorPage(index))
        compare(currentPage(), editorPage(index))
    }

    function next() {
        verify(button("rightButton").visible)
        tap(button("rightButton"))
    }

    // A new bean goes through every page; finishing adds it, then edits it with every value.
    function test_newBeanAddsThenEdits() {
        openBeansList()
        tap(button("rightButton"))
        compare(currentPage().objectName, "Library_EditBeansNamePage")
        verify(page.beanEditor.isNewItem)
        compare(page.beanEditor.beanName, "Bean 3")
        child(currentPage(), "nameWheel").init("Aroma")
        compare(page.beanEditor.beanName, "Aroma")
        next()
        compare(currentPage().objectName, "Mode_EditCoarsenessPage")
        for (var i = 0; i < 4; ++i)
            child(currentPage(), "hundredsWheel").incByNeighbour()
        for (i = 0; i < 8; ++i)
            child(currentPage(), "tensWheel").incByNeighbour()
        compare(page.beanEditor.grindingSize, 480)
        next()
        compare(currentPage().objectName, "Mode_EditMotorSpeedPage")
        for (i = 0; i < 3; ++i)
            child(currentPage(), "speedWheel").decByNeighbour()
        compare(page.beanEditor.motorSpeed, 1200)
        next()
        compare(currentPage().objectName, "Library_GrammageNoteListPage")
        verify(child(currentPage(), "addHint").visible)
        compare(recipeFixture.recipeEvents(), [])
        next()
        compare(currentPage(), page.beansList)
        compare(recipeFixture.recipeEvents(), ["add Bean 3", "change Aroma/480/1200"])
        var aroma = beanNamed("Aroma")
        compare(beans()[0], aroma)
        compare(recipeControl.currentLibraryRecipeIndex, 0)
        compare(aroma.grindingSize, 480)
        compare(aroma.motorSpeed, 1200)
        verify(aroma.persisted)
        compare(recipeFixture.fileBeans()[0].beanName, "Aroma")
    }

    // A bean abandoned before the end is never added.
    function test_abandonedNewBeanIsNotAdded() {
        openBeansList()
        tap(button("rightButton"))
        next()
        tap(button("closeButton"))
        compare(currentPage(), page.beansList)
        compare(beans().length, 3)
        compare(recipeFixture.recipeEvents(), [])
    }

    function test_emptyNameCannotGoOn() {
        openCurrent(0)
        verify(button("rightButton").visible)
        for (var i = 0; i < "Espresso".length; ++i)
            tap(button("topButton"))
        compare(page.beanEditor.beanName, "")
        verify(!button("rightButton").visible)
        verify(!child(overlayView, "rightLongPress").visible)
        child(currentPage(), "nameWheel").init("E")
        verify(button("rightButton").visible)
    }

    // A long press on the right action of any page saves a stored bean and closes.
    function test_longPressSavesOnEveryPage_data() {
        return [
            { tag: "name", page: 0 },
            { tag: "grind size", page: 1 },
            { tag: "motor speed", page: 2 },
            { tag: "notes", page: 3 }
        ]
    }

    function test_longPressSavesOnEveryPage(data) {
        openCurrent(data.page)
        page.beanEditor.beanName = "Ristretto"
        page.beanEditor.grindingSize = 40
        page.beanEditor.motorSpeed = 900
        longPressRight()
        compare(overlayView.depth, 0)
        compare(recipeFixture.recipeEvents(), ["change Ristretto/40/900"])
        var bean = beanNamed("Ristretto")
        compare(bean.grindingSize, 40)
        compare(bean.motorSpeed, 900)
        compare(child(page, "beanName").text, "Ristretto")
    }

    // A new bean cannot be saved before its last page.
    function test_newBeanNoEarlySave_data() {
        return [
            { tag: "name", page: 0 },
            { tag: "grind size", page: 1 },
            { tag: "motor speed", page: 2 }
        ]
    }

    function test_newBeanNoEarlySave(data) {
        openBeansList()
        tap(button("rightButton"))
        for (var i = 0; i < data.page; ++i)
            next()
        compare(currentPage(), editorPage(data.page))
        verify(!child(overlayView, "rightLongPress").visible)
    }

    // The grind-size page warns above 800; the editor stores what the model allows.
    function test_grindSizeAbove800() {
        openCurrent(1)
        var hundreds = child(currentPage(), "hundredsWheel")
        for (var i = 0; i < 8; ++i)
            hundreds.incByNeighbour()
        compare(page.beanEditor.grindingSize, 850)
        compare(String(hundreds.numberColor), String(Style.colorZyrWarning))
        longPressRight()
        compare(beans()[0].grindingSize, 800)
    }
}
