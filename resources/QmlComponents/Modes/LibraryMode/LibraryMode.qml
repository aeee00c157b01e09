import QtQuick 2.15
import ZyrQmlApi 1.0
import com.dorvaline.recipes 1.0
import com.dorvaline.utils 1.0
import ".."
import "../../CommonItems"
import "../../Style"

// Library mode page: the measured grind size and the current bean's name; swiped to the left,
// the bean's grammage notes. The beans list and the bean and note editors are overlays.
ModePage {
    id: idRoot

    readonly property var beanList: recipeControl.installedLibraryList
    readonly property var currentBean: {
        var index = recipeControl.currentLibraryRecipeIndex
        return beanList && index >= 0 && index < beanList.length ? beanList[index] : null
    }
    readonly property var currentNotes: currentBean ? currentBean.grammages : []
    readonly property bool pduInstalled: settingsSerializer.pduInstalled === true
    readonly property bool showDosingTime: pduInstalled || settingsSerializer.showDosingTime === true
    readonly property var currentNote: {
        var index = recipeControl.currentLibraryGrammageIndex
        return pduInstalled && index >= 0 && index < currentNotes.length ? currentNotes[index] : null
    }
    readonly property bool grindByWeight: pduInstalled && currentNote !== null
    // mg per ms of the current note; 0 without a dosing time.
    readonly property real grindSlope: currentNote && currentNote.dosingTimeMs > 0
                                       ? currentNote.grammageMg / currentNote.dosingTimeMs : 0
    readonly property int groundMg: idStopwatch.running ? Math.min(currentNote ? currentNote.grammageMg : 0,
                                                                   Math.floor(idStopwatch.elapsed * grindSlope))
                                                        : (currentNote ? currentNote.grammageMg : 0)
    // The beans list and the editors are shown only on a tap: each is made, its types loaded,
    // when first asked for (beansListPage(), beanWorkflow(), noteWorkflow()).
    readonly property var beansList: _beansList
    readonly property var beanEditor: _beanEditor
    readonly property var noteEditor: _noteEditor
    property var _beansList: null
    property var _beanEditor: null
    property var _noteEditor: null
    readonly property alias notesOpen: idRow.atXEnd
    readonly property alias weighingStopwatch: idStopwatch

    objectName: "library"
    title: "Library Mode"
    stateId: ZyrMainstateEnum.ZYR_LIBRARY_MODE
    modeIsLocked: idRow.contentX > 0

    LoggingCategory {
        id: idLog
        name: "zyr.library"
    }

    function openBeansList() {
        console.info(idLog, "Show beans list")
        idMain.overlayView.show(beansListPage())
    }

    function beansListPage() {
        if (!_beansList) {
            _beansList = createFromFile(Qt.resolvedUrl("BeansListView.qml"))
            _beansList.editBean.connect(function(bean) {
                idRoot.openBeanEditor(bean, "namePage", true, bean === idRoot.currentBean)
            })
            _beansList.newBean.connect(function(bean) { idRoot.openBeanEditor(bean, "namePage", true, true) })
        }
        return _beansList
    }

    function beanWorkflow() {
        if (!_beanEditor)
            _beanEditor = createFromFile(Qt.resolvedUrl("LibraryBeanEditor.qml"), { library: idRoot })
        return _beanEditor
    }

    function noteWorkflow() {
        if (!_noteEditor)
            _noteEditor = createFromFile(Qt.resolvedUrl("LibraryNoteEditor.qml"), { library: idRoot })
        return _noteEditor
    }

    // page: the editor page to start at, or the editor's property naming it ("namePage",
    // "coarsenessPage", "speedPage", "notesPage"); isCurrent: the bean is (or becomes) the
    // current one.
    function openBeanEditor(bean, page, fromList, isCurrent) {
        console.info(idLog, "open recipe editor for", bean)
        var workflow = beanWorkflow()
        workflow.bean = bean
        workflow.isCurrent = isCurrent
        workflow.fromList = fromList
        workflow.isNewItem = !bean.persisted
        workflow.beanName = bean.beanName
        workflow.grindingSize = bean.grindingSize
        workflow.motorSpeed = bean.motorSpeed
        workflow.initialPage = typeof page === "string" ? workflow[page] : page
        idMain.overlayView.show(workflow)
    }

    function openCurrentBeanEditor(page) {
        if (currentBean)
            openBeanEditor(currentBean, page, false, true)
    }

    // From the bean editor's notes page the editor stays below, so that back leads there.
    function openNoteEditor(bean, note, fromBeanEditor) {
        console.info(idLog, "open grammage editor for", bean, "and", note)
        var workflow = noteWorkflow()
        workflow.bean = bean
        workflow.note = note
        workflow.isNewItem = !note.persisted
        workflow.deleted = false
        workflow.fromBeanEditor = fromBeanEditor
        workflow.icon = note.icon
        workflow.grammageMg = note.grammageMg
        workflow.dosingTimeMs = note.dosingTimeMs
        if (fromBeanEditor)
            idMain.overlayView.reroute(workflow)
        else
            idMain.overlayView.show(workflow)
    }

    function addNote(bean, fromBeanEditor) {
        var note = recipeControl.createLibraryGrammage(bean)
        if (!note)
            return
        console.info(idLog, "add new grammage for", bean)
        openNoteEditor(bean, note, fromBeanEditor)
    }

    function closeNotes() {
        idRow.close()
        idNoteListDelay.restart()
    }

    onSaveCurrentDdd: {
        if (!currentBean)
            return
        console.info(idLog, "Save DDD", dddValue, "on current bean")
        recipeControl.editLibraryRecipe(currentBean, currentBean.beanName, dddValue, currentBean.motorSpeed)
    }
    onDeactivated: idRow.close()

    // The burrs moving after a new bean would close the notes again and again: the delay
    // keeps them shut only once.
    Connections {
        target: dddCouple
        function onDddValueChanged() {
            if (!idNoteListDelay.running)
                idRow.close()
            idNoteListDelay.restart()
        }
    }
    Connections {
        target: recipeControl
        function onCurrentLibraryIndexChanged() { idRoot.closeNotes() }
    }

    onProductRunningChanged: {
        if (productRunning && grindByWeight) {
            console.info(idLog, "Started grind-by-weight, target", currentNote.grammageMg / 1000, "g, duration",
                         currentNote.dosingTimeMs, "ms")
            idStopwatch.reportInterval = Math.max(33, Math.min(100, grindSlope * 100))
            idStopwatch.restart()
        } else if (!productRunning) {
            idStopwatch.stop()
        }
    }

    Timer {
        id: idNoteListDelay
        objectName: "noteListDelay"
        interval: Math.max(2000, settingsSerializer.agsaStartDelaySec * 1000 + 150)
    }

    ElapsedTimer {
        id: idStopwatch
        onElapsedChanged: {
            if (running && idRoot.currentNote && elapsed >= idRoot.currentNote.dosingTimeMs) {
                var calculated = Math.floor(elapsed * idRoot.grindSlope)
                stop()
                console.info(idLog, "Finished grind-by-weight, grammage reached, calculated", calculated / 1000,
                             "g, target", idRoot.currentNote.grammageMg / 1000, "g")
            }
        }
    }

    mainContent: SwipableListItem {
        id: idRow
        objectName: "libraryRow"
        anchors.fill: parent
        enabled: !idRoot.productRunning
        interactive: !idRoot.productRunning
        controlsMargin: 40
        controlsTail: 16
        onClicked: idMain.showAgsaFineAdjustment()
        onLongPressed: idRoot.openCurrentBeanEditor("coarsenessPage")

        Item {
            anchors.fill: parent
            // The value gives way to the notes: swiped open, no end of it is left at the
            // screen's left edge.
            opacity: Math.max(0, 1 - idRow.contentX / 240)

            DddValue {
                id: idDdd
                objectName: "dddValue"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: idRoot.statusBarVisible ? -32 : 0
                visible: !idRoot.grindByWeight && idMain.agsaFineAdjustmentShown !== true
                decimalValue: dddCouple.dddValue
                failed: dddCouple.failed
                centerWithUnits: false
                pixelSize: idRoot.statusBarVisible ? 150 : 200
                dddAnimation: idRow.defaultLongPressAnimation
            }

            TupleValue {
                objectName: "weightValue"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: idRoot.statusBarVisible ? -32 : 0
                visible: idRoot.grindByWeight
                pixelSize: 200
                preDecimalValue: Math.floor(idRoot.groundMg / 1000)
                postDecimalValue: Math.floor(idRoot.groundMg / 100) % 10
                decimals: 1
                showUnits: true
                unitString: "g"
                tupleAnimation: idRow.defaultLongPressAnimation
            }
        }

        controls: [
            Item {
                id: idNotesArea
                objectName: "notesArea"
                width: idRoot.showDosingTime ? 220 : 290
                height: Sizes.screenHeight
                enabled: idRow.atXEnd && !idRoot.productRunning

                ListView {
                    id: idNotes
                    objectName: "pageNoteList"
                    anchors.fill: parent
                    anchors.topMargin: 72
                    anchors.bottomMargin: idRoot.statusBarVisible ? 64 : 0
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: idRoot.currentNotes
                    onCountChanged: positionViewAtIndex(recipeControl.currentLibraryGrammageIndex, ListView.Contain)
                    onVisibleChanged: if (visible) positionViewAtIndex(recipeControl.currentLibraryGrammageIndex, ListView.Contain)

                    delegate: Item {
                        id: idNoteRow
                        required property int index
                        required property var modelData
                        objectName: "pageNote" + index
                        width: idNotes.width
                        height: 88
                        opacity: index === recipeControl.currentLibraryGrammageIndex ? 1.0 : 0.5

                        Grammage {
                            anchors.verticalCenter: parent.verticalCenter
                            // A note with its dosing time may be wider than the list: it
                            // shrinks to the list's width rather than lose its end.
                            transformOrigin: Item.Left
                            scale: Math.min(1, idNoteRow.width / Math.max(1, implicitWidth))
                            note: idNoteRow.modelData
                            showDosingTime: idRoot.showDosingTime
                            pixelSize: idRoot.showDosingTime ? 36 : 82
                            spacing: idRoot.showDosingTime ? 8 : 12
                            layer.enabled: idNotePress.layerEnabled
                            layer.effect: LongPressShaderEffect { longPressAnimation: idNotePress }
                        }
                        LongPressAnimation {
                            id: idNotePress
                            fillColor: Style.colorZyrConfirmGreen
                            onSimplePressed: recipeControl.currentLibraryGrammageIndex = idNoteRow.index
                            onLongPressed: {
                                stop()
                                idRoot.openNoteEditor(idRoot.currentBean, idNoteRow.modelData, false)
                            }
                        }
                    }

                    footer: Item {
                        width: idNotes.width
                        height: idNotes.count === 0 ? idNotes.height : 88
                        visible: idNotes.count < recipeControl.maxLibraryGrammageNum

                        Column {
                            objectName: "pageAddNote"
                            anchors.centerIn: parent
                            spacing: 12
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                source: "qrc:/Icons/ICON-Strokes_Add-40px_white.png"
                            }
                            Label {
                                objectName: "pageAddHint"
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: idNotes.count === 0
                                horizontalAlignment: Text.AlignHCenter
                                text: "Add a\ngrammage note"
                                textColor: Label.TextColor.Grey
                                pixelSize: 45
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: idRoot.addNote(idRoot.currentBean, false)
                        }
                    }
                }
            }
        ]
    }

    Label {
        objectName: "beanName"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: idRoot.statusBarVisible ? 64 : 16
        width: 400
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        visible: idRow.contentX === 0
        text: idRoot.currentBean ? idRoot.currentBean.beanName : ""
        textColor: Label.TextColor.Grey
        pixelSize: idRoot.statusBarVisible ? 45 : 58

        LongPressAnimation {
            objectName: "beanNamePress"
            enabled: !idRoot.productRunning
            fillColor: Style.colorZyrConfirmGreen
            onSimplePressed: idRoot.openBeansList()
            onLongPressed: {
                stop()
                idRoot.openCurrentBeanEditor("namePage")
            }
        }
    }

    StatusBar {
        id: idStatusBar
        cornersTaken: idRoot.cornersTaken
        objectName: "statusBar"
        visible: idRoot.statusBarVisible
        onRpmEditSelected: idRoot.openCurrentBeanEditor("speedPage")
    }
}
