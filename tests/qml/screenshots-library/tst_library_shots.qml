import QtQuick 2.15
import QtTest 1.2
import "../library"

// Pictures of the library mode's page, list and editors on the factory beans.
LibraryCase {
    name: "LibraryShots"

    function test_page() {
        shoot("library_page")
        openNotes()
        shoot("library_page_notes")
        settingsSerializer.showDosingTime = true
        shoot("library_page_notes_dosing_time")
    }

    function test_grindByWeight() {
        settingsSerializer.pduInstalled = true
        shoot("library_page_grind_by_weight")
    }

    function test_beansList() {
        openBeansList()
        shoot("library_beans_list")
    }

    function test_beanEditor() {
        var names = ["library_bean_name", "library_bean_grind_size", "library_bean_motor_speed",
                     "library_bean_notes"]
        for (var i = 0; i < names.length; ++i) {
            page.openCurrentBeanEditor(page.beanWorkflow().pages[i])
            shoot(names[i])
        }
        recipeControl.deleteLibraryGrammage(beans()[0], 0)
        shoot("library_bean_notes_empty")
    }

    function test_noteEditor() {
        settingsSerializer.showDosingTime = true
        page.openNoteEditor(beans()[0], beans()[0].grammages[0], false)
        shoot("library_note_grammage")
        tap(button("rightButton"))
        shoot("library_note_dosing_time")
    }
}
