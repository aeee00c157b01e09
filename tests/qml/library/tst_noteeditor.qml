import QtQuick 2.15
import QtTest 1.2

// The note editor on Espresso's factory note (cup, 18000 mg, 9000 ms).
LibraryCase {
    name: "NoteEditor"

    function espresso() {
        return beans()[0]
    }

    function openNote(showDosingTime) {
        settingsSerializer.showDosingTime = showDosingTime
        page.openNoteEditor(espresso(), espresso().grammages[0], false)
        compare(currentPage().objectName, "Library_EditGrammageNotePage")
    }

    function wheels(name) {
        return child(currentPage(), name)
    }

    function test_wheelsStartAtDigits() {
        var bean = espresso()
        recipeControl.editLibraryGrammage(bean, bean.grammages[0], 2, 18750, 9430)
        openNote(true)
        compare(child(wheels("grammageWheels"), "wholeWheel").currentIndex, 18)
        compare(child(wheels("grammageWheels"), "tenthsWheel").currentIndex, 7)
        compare(child(currentPage(), "iconWheel").currentIndex, 2)
        tap(button("rightButton"))
        compare(currentPage().title, "Dosing Time")
        compare(child(wheels("dosingTimeWheels"), "wholeWheel").currentIndex, 9)
        compare(child(wheels("dosingTimeWheels"), "tenthsWheel").currentIndex, 4)
        // Seconds up to the longest grind, 295 s here.
        compare(child(wheels("dosingTimeWheels"), "wholeWheel").count, 295)
    }

    // The tenths carry into the whole grams when they wrap, both ways.
    function test_tenthsCarry_data() {
        return [
            { tag: "up", start: 18900, up: true, result: 19000 },
            { tag: "down", start: 18000, up: false, result: 17900 }
        ]
    }

    function test_tenthsCarry(data) {
        var bean = espresso()
        recipeControl.editLibraryGrammage(bean, bean.grammages[0], 0, data.start, 9000)
        openNote(false)
        var tenths = child(wheels("grammageWheels"), "tenthsWheel")
        if (data.up)
            tenths.incrementCurrentIndex()
        else
            tenths.decrementCurrentIndex()
        compare(page.noteEditor.grammageMg, data.result)
    }

    // Without dosing times the note editor has one page; with them the time page follows,
    // which goes on only with a time above 0.
    function test_dosingTimePage_data() {
        return [
            { tag: "hidden", showDosingTime: false },
            { tag: "shown", showDosingTime: true }
        ]
    }

    function test_dosingTimePage(data) {
        openNote(data.showDosingTime)
        tap(button("rightButton"))
        if (!data.showDosingTime) {
            compare(overlayView.depth, 0)
            compare(recipeFixture.recipeEvents(), ["change grammage change/18000/9000/0"])
            return
        }
        compare(currentPage().objectName, "Library_EditGrammageDosingTimePage")
        page.noteEditor.dosingTimeMs = 0
        verify(!button("rightButton").visible)
        verify(!child(overlayView, "rightLongPress").visible)
        page.noteEditor.dosingTimeMs = 4500
        longPressRight()
        compare(overlayView.depth, 0)
        compare(espresso().grammages[0].dosingTimeMs, 4500)
    }

    // A new note is added, then edited with every value; it becomes the current note.
    function test_newNoteAddsThenEdits() {
        page.addNote(espresso(), false)
        compare(currentPage().objectName, "Library_EditGrammageNotePage")
        verify(!button("topButton").visible)
        child(currentPage(), "iconWheel").currentValue(2)
        var grams = child(wheels("grammageWheels"), "wholeWheel")
        for (var i = 0; i < 12; ++i)
            grams.incByNeighbour()
        for (i = 0; i < 5; ++i)
            child(wheels("grammageWheels"), "tenthsWheel").incrementCurrentIndex()
        compare(page.noteEditor.grammageMg, 12500)
        holdRight(function() { return overlayView.depth === 0 })
        compare(recipeFixture.recipeEvents(), ["change new grammage/0/0", "change grammage change/12500/0/2"])
        compare(espresso().grammages.length, 2)
        compare(recipeControl.currentLibraryGrammageIndex, 1)
        compare(recipeFixture.fileBeans()[0].grammages.length, 2)
    }

    // Deleting removes the note and records that alone.
    function test_deleteNote() {
        openNote(false)
        verify(button("topButton").visible)
        tap(button("topButton"))
        compare(espresso().grammages.length, 1)
        hold(child(overlayView, "topLongPress"), function() { return overlayView.depth === 0 })
        compare(espresso().grammages.length, 0)
        compare(recipeControl.currentLibraryGrammageIndex, 0)
        compare(recipeFixture.recipeEvents(), ["change delete grammage/0"])
        // A bean without notes is stored without the key.
        compare(recipeFixture.fileBeans()[0].grammages, undefined)
    }

    // From the bean editor's notes page the note editor returns there; back leads there too.
    function test_fromBeanEditorReturnsToNotes() {
        page.openCurrentBeanEditor(page.beanWorkflow().pages[3])
        var notesPage = currentPage()
        tap(button("topButton"))
        compare(currentPage().objectName, "Library_EditGrammageNotePage")
        tap(button("leftButton"))
        compare(currentPage(), notesPage)
        tap(button("topButton"))
        child(wheels("grammageWheels"), "wholeWheel").incByNeighbour()
        longPressRight()
        compare(currentPage(), notesPage)
        compare(espresso().grammages.length, 2)
        verify(child(notesPage, "note1") !== null)
        compare(button("rightButton").buttonType, 1)
        // A long press there saves the bean as well and closes.
        longPressRight()
        compare(overlayView.depth, 0)
        compare(recipeFixture.recipeEvents(), ["change new grammage/0/0", "change grammage change/1000/0/0",
                                               "change Espresso/50/1500"])
    }

    // Closing a note editor that a bean editor from the beans list opened leads back to the
    // list, without saving; from the page's notes it closes the overlay.
    function test_closeReturnsToList_data() {
        return [
            { tag: "bean editor from the list", fromList: true },
            { tag: "notes of the page", fromList: false }
        ]
    }

    function test_closeReturnsToList(data) {
        if (data.fromList) {
            openBeansList()
            hold(child(page.beansList, "bean0"), function() { return currentPage() !== page.beansList })
            for (var i = 0; i < 3; ++i)
                tap(button("rightButton"))
            compare(currentPage().objectName, "Library_GrammageNoteListPage")
            tap(button("topButton"))
        } else {
            page.addNote(espresso(), false)
        }
        compare(currentPage().objectName, "Library_EditGrammageNotePage")
        tap(button("closeButton"))
        if (data.fromList)
            compare(currentPage(), page.beansList)
        else
            compare(overlayView.depth, 0)
        compare(espresso().grammages.length, 1)
        compare(recipeFixture.recipeEvents(), [])
    }
}
