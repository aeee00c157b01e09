import QtQuick 2.15
import QtTest 1.2

// The library mode page on the factory beans (Espresso, Filter, Turkish; one note each).
LibraryCase {
    name: "LibraryPage"

    function addNote(bean, mg, ms) {
        var note = recipeControl.createLibraryGrammage(bean)
        recipeControl.addLibraryGrammage(bean, note)
        recipeControl.editLibraryGrammage(bean, note, 1, mg, ms)
        return note
    }

    function test_showsMeasuredValueAndBean() {
        compare(child(child(page, "dddValue"), "dddNumber").text, "312")
        compare(child(page, "beanName").text, "Espresso")
        recipeControl.currentLibraryRecipeIndex = 1
        compare(child(page, "beanName").text, "Filter")
        verify(!page.modeIsLocked)
    }

    // A failed sensor gives no reading: no number and no unit.
    function test_failedSensorShowsNoNumber() {
        var value = child(page, "dddValue")
        dddCouple.dddValue = 0
        dddCouple.failed = true
        var number = child(value, "dddNumber")
        verify(!/[0-9]/.test(number.text), number.text)
        verify(!child(value, "dddUnit").visible)
        dddCouple.failed = false
        dddCouple.dddValue = 312
        compare(number.text, "312")
    }

    function test_tapOnValueOpensFineAdjustment() {
        tap(child(page, "dddValue"))
        compare(fineAdjustmentRequests, 1)
        compare(overlayView.depth, 0)
    }

    // Long presses open the bean editor of the current bean at the page they stand for.
    function test_longPressesOpenEditor_data() {
        return [
            { tag: "grind size", item: "dddValue", page: "Mode_EditCoarsenessPage" },
            { tag: "bean name", item: "beanName", page: "Library_EditBeansNamePage" },
            { tag: "status bar", item: "statusBar", page: "Mode_EditMotorSpeedPage" }
        ]
    }

    function test_longPressesOpenEditor(data) {
        hold(child(page, data.item), function() { return overlayView.depth > 0 })
        compare(currentPage().objectName, data.page)
        compare(page.beanEditor.bean, beans()[0])
        compare(page.beanEditor.beanName, "Espresso")
        compare(page.beanEditor.grindingSize, 50)
        verify(!page.beanEditor.fromList)
        compare(fineAdjustmentRequests, 0)
    }

    function test_tapOnNameOpensBeansList() {
        openBeansList()
        compare(overlayView.depth, 1)
    }

    // While a grind runs the value, the name and the row take no input.
    function test_noInputWhileGrinding() {
        grindController.grindRunning = true
        tap(child(page, "dddValue"))
        tap(child(page, "beanName"))
        mousePress(child(page, "beanName"))
        wait(900)
        mouseRelease(child(page, "beanName"))
        compare(fineAdjustmentRequests, 0)
        compare(overlayView.depth, 0)
        mouseDrag(child(page, "libraryRow"), 400, 180, -300, 0)
        compare(child(page, "libraryRow").contentX, 0)
    }

    // Swiped open, the notes of the current bean show; switching modes is locked meanwhile.
    function test_notesShowGrammageAndTime_data() {
        return [
            { tag: "grams only", showDosingTime: false, width: 290, pixelSize: 82 },
            { tag: "with dosing time", showDosingTime: true, width: 220, pixelSize: 36 }
        ]
    }

    function test_notesShowGrammageAndTime(data) {
        settingsSerializer.showDosingTime = data.showDosingTime
        openNotes()
        verify(page.modeIsLocked)
        compare(child(page, "notesArea").width, data.width)
        var note = child(page, "pageNote0")
        compare(child(note, "grammage").text, "18.0 g")
        compare(child(note, "grammage").font.pixelSize, data.pixelSize)
        compare(child(note, "dosingTime").visible, data.showDosingTime)
        compare(child(note, "dosingTime").text, "9.0 s")
        // Leaving the mode closes the row.
        mainStatemachine.zyrMainstate = 1
        tryCompare(child(page, "libraryRow"), "contentX", 0)
        verify(!page.modeIsLocked)
    }

    function test_tapSelectsNoteLongPressEdits() {
        var bean = beans()[0]
        addNote(bean, 21500, 10000)
        openNotes()
        var second = child(page, "pageNote1")
        compare(second.opacity, 0.5)
        tap(second)
        compare(recipeControl.currentLibraryGrammageIndex, 1)
        compare(second.opacity, 1.0)
        hold(second, function() { return overlayView.depth > 0 })
        compare(currentPage().objectName, "Library_EditGrammageNotePage")
        compare(page.noteEditor.note, bean.grammages[1])
        compare(page.noteEditor.grammageMg, 21500)
    }

    // The plus below the notes goes at six notes; without notes a hint asks for one.
    function test_addNoteFooter() {
        var bean = beans()[0]
        openNotes()
        var add = child(page, "pageAddNote")
        verify(add.visible)
        verify(!child(page, "pageAddHint").visible)
        for (var i = 1; i < 6; ++i)
            addNote(bean, 1000 * i, 500 * i)
        tryVerify(function() { return !add.visible })
        for (i = 5; i >= 0; --i)
            recipeControl.deleteLibraryGrammage(bean, i)
        compare(recipeControl.currentLibraryGrammageIndex, 0)
        tryVerify(function() { return child(page, "pageAddHint").visible })
        tap(child(page, "pageAddHint"))
        compare(currentPage().objectName, "Library_EditGrammageNotePage")
        verify(page.noteEditor.isNewItem)
        compare(bean.grammages.length, 0)
    }

    // A new bean closes the notes; so does a new grind size, but only once within the delay.
    function test_notesCloseOnChanges() {
        var row = child(page, "libraryRow")
        var delay = findChild(page, "noteListDelay")
        openNotes()
        recipeControl.currentLibraryRecipeIndex = 1
        tryCompare(row, "contentX", 0)
        verify(delay.running)
        openNotes()
        dddCouple.dddValue = 320
        compare(row.contentX > 0, true)
        delay.stop()
        dddCouple.dddValue = 330
        tryCompare(row, "contentX", 0)
        verify(delay.running)
    }

    // The strip's long press stores the measured value as the bean's grind size.
    function test_saveCurrentDdd() {
        hold(child(page, "stripLongPress"), function() { return beans()[0].grindingSize === 312 })
        compare(qmlWarnings.countContaining("Save DDD 312 on current bean"), 1)
        compare(recipeFixture.fileBeans()[0].grindingSize, 312)
        compare(recipeFixture.recipeEvents(), ["change Espresso/312/1500"])
    }

    // Grind by weight: with the PDU, the note's amount instead of the grind size, counting up
    // while the grind runs and stopping at the note's dosing time.
    function test_grindByWeight() {
        settingsSerializer.pduInstalled = true
        var bean = beans()[0]
        recipeControl.editLibraryGrammage(bean, bean.grammages[0], 0, 900, 600)
        var value = child(page, "weightValue")
        verify(value.visible)
        verify(!child(page, "dddValue").visible)
        compare(child(value, "integerPart").text, "0")
        compare(child(value, "decimalPart").text, ".9")
        var stopwatch = page.weighingStopwatch
        grindController.grindRunning = true
        verify(stopwatch.running)
        tryVerify(function() { return stopwatch.running && stopwatch.elapsed > 0 })
        verify(page.groundMg <= 900)
        compare(page.groundMg, Math.min(900, Math.floor(stopwatch.elapsed * 1.5)))
        tryVerify(function() { return !stopwatch.running }, 3000)
        compare(qmlWarnings.countContaining("Finished grind-by-weight"), 1)
        compare(child(value, "decimalPart").text, ".9")
        grindController.grindRunning = false
    }

    function test_grindByWeightReportInterval_data() {
        return [
            { tag: "2 mg/ms", mg: 18000, ms: 9000, interval: 100 },
            { tag: "0.5 mg/ms", mg: 1000, ms: 2000, interval: 50 },
            { tag: "0.1 mg/ms", mg: 1000, ms: 10000, interval: 33 }
        ]
    }

    function test_grindByWeightReportInterval(data) {
        settingsSerializer.pduInstalled = true
        var bean = beans()[0]
        recipeControl.editLibraryGrammage(bean, bean.grammages[0], 0, data.mg, data.ms)
        grindController.grindRunning = true
        compare(page.weighingStopwatch.reportInterval, data.interval)
        // The grind's end stops the count early.
        grindController.grindRunning = false
        verify(!page.weighingStopwatch.running)
        compare(qmlWarnings.countContaining("Finished grind-by-weight"), 0)
    }

    // Without the PDU the page shows the grind size through a grind.
    function test_noGrindByWeightWithoutPdu() {
        grindController.grindRunning = true
        verify(!page.weighingStopwatch.running)
        verify(child(page, "dddValue").visible)
        verify(!child(page, "weightValue").visible)
    }
}
