import QtQuick 2.15
import QtQuick.Controls 2.15
import ZyrQmlApi 1.0
import "ClassicMode"
import "TimeMode"
import "LibraryMode"
import "SettingsMode"
import "../Style"

// The vertical carousel of the grinding modes and the settings page.
Item {
    id: idRoot

    property Item overlayView: null
    readonly property int currentMode: mainStatemachine.zyrMainstate
    readonly property Item currentPage: idSwipe.currentItem
    readonly property alias swipeView: idSwipe
    property bool blendOutEnabled: true
    property bool allModesEnabled: false
    readonly property bool timeModeEnabled: allModesEnabled || settingsSerializer.timeModeIsEnabled
    readonly property bool libraryModeEnabled: allModesEnabled || settingsSerializer.libraryModeIsEnabled
    readonly property bool overlayShown: overlayView !== null && overlayView.visible
    // An overlay page without a backdrop (a tutorial's demonstration) draws its buttons in the
    // bottom corners over the live page.
    readonly property bool cornersTaken: overlayShown && !overlayView.backdrop
    readonly property bool modeSwitchingIsAllowed: !grindController.grindRunning && !overlayShown
                                                   && !(currentPage !== null && currentPage.modeIsLocked === true)
    readonly property bool grindingAllowed: !(overlayShown && overlayView.grindingLocked)
                                            && !(currentPage !== null && currentPage.grindingLocked === true)
    readonly property alias classicMode: idClassicMode
    readonly property alias timeMode: idTimeMode
    readonly property alias libraryMode: idLibraryMode
    readonly property alias settingsMode: idSettingsMode
    readonly property alias modeIndicator: idModeIndicator

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    // Index of a mode's page, -1 for a mode without a page.
    function indexForMode(mode) {
        var time = timeModeEnabled ? 1 : 0
        var library = libraryModeEnabled ? 1 : 0
        switch (mode) {
        case ZyrMainstateEnum.ZYR_CLASSIC_MODE: return 0
        case ZyrMainstateEnum.ZYR_TIME_MODE: return timeModeEnabled ? 1 : -1
        case ZyrMainstateEnum.ZYR_LIBRARY_MODE: return libraryModeEnabled ? 1 + time : -1
        case ZyrMainstateEnum.ZYR_SETTINGS_MODE: return 1 + time + library
        default: return -1
        }
    }

    function modeForIndex(index) {
        if (index <= 0)
            return ZyrMainstateEnum.ZYR_CLASSIC_MODE
        var next = 1
        if (timeModeEnabled) {
            if (index === next)
                return ZyrMainstateEnum.ZYR_TIME_MODE
            ++next
        }
        if (libraryModeEnabled) {
            if (index === next)
                return ZyrMainstateEnum.ZYR_LIBRARY_MODE
            ++next
        }
        return ZyrMainstateEnum.ZYR_SETTINGS_MODE
    }

    function requestMode(mode) {
        if (mode !== mainStatemachine.zyrMainstate)
            mainStatemachine.zyrMainstate = mode
        // A refused change leaves the carousel on the page of the mode that stays.
        scrollToCurrentMode()
    }

    function scrollToCurrentMode() {
        var index = indexForMode(mainStatemachine.zyrMainstate)
        if (index >= 0 && index !== idSwipe.currentIndex)
            _scrollTo(index)
    }

    // Moving the view to a mode interrupts a snap still running from the last move, and the
    // view ends that movement at once: that end is ours, not a user's choice of a page.
    // A press the view still holds is let go first: an item under the finger that was
    // switched off took the release with it, and a view that waits for it never moves.
    property bool _scrolling: false
    property bool _releasingTouch: false
    function _scrollTo(index) {
        _scrolling = true
        _releasingTouch = true
        _releasingTouch = false
        idSwipe.setCurrentIndex(index)
        _scrolling = false
    }

    function _indexOfItem(item) {
        for (var i = 0; i < idSwipe.count; ++i) {
            if (idSwipe.itemAt(i) === item)
                return i
        }
        return -1
    }

    property bool _completed: false

    function _updatePages() {
        // Before completion the swipe view still sorts its declared pages.
        if (!_completed)
            return
        var timeIndex = _indexOfItem(idTimeMode)
        if (timeModeEnabled && timeIndex < 0) {
            idSwipe.insertItem(1, idTimeMode)
        } else if (!timeModeEnabled && timeIndex >= 0) {
            idSwipe.takeItem(timeIndex)
            idTimeMode.parent = idParkedPages
        }
        var libraryIndex = _indexOfItem(idLibraryMode)
        if (libraryModeEnabled && libraryIndex < 0) {
            idSwipe.insertItem(timeModeEnabled ? 2 : 1, idLibraryMode)
        } else if (!libraryModeEnabled && libraryIndex >= 0) {
            idSwipe.takeItem(libraryIndex)
            idLibraryMode.parent = idParkedPages
        }
        _positionAtCurrentMode()
    }

    function _positionAtCurrentMode() {
        var index = indexForMode(mainStatemachine.zyrMainstate)
        if (index < 0)
            index = Math.min(idSwipe.currentIndex, idSwipe.count - 1)
        if (index < 0)
            return
        idSwipe.contentItem.highlightMoveDuration = 0
        _scrolling = true
        idSwipe.setCurrentIndex(index)
        idSwipe.contentItem.positionViewAtIndex(index, ListView.Beginning)
        _scrolling = false
        idSwipe.contentItem.highlightMoveDuration = 250
    }

    onTimeModeEnabledChanged: _updatePages()
    onLibraryModeEnabledChanged: _updatePages()
    onCurrentModeChanged: scrollToCurrentMode()
    Component.onCompleted: {
        _completed = true
        _updatePages()
    }

    Binding {
        target: grindController
        property: "uiGrindingAllowed"
        value: idRoot.grindingAllowed
    }

    // Pages that are switched off wait here.
    Item {
        id: idParkedPages
        visible: false

        TimeMode {
            id: idTimeMode
            visible: idMain.isDelegateEffectivelyVisible(idTimeMode)
            blendOutEnabled: idRoot.blendOutEnabled
            cornersTaken: idRoot.cornersTaken
        }
        LibraryMode {
            id: idLibraryMode
            visible: idMain.isDelegateEffectivelyVisible(idLibraryMode)
            blendOutEnabled: idRoot.blendOutEnabled
            cornersTaken: idRoot.cornersTaken
        }
    }

    SwipeView {
        id: idSwipe
        objectName: "modeSwipeView"
        anchors.fill: parent
        orientation: Qt.Vertical
        interactive: idRoot.modeSwitchingIsAllowed
        clip: true

        contentItem: ListView {
            model: idSwipe.contentModel
            interactive: idSwipe.interactive && !idRoot._releasingTouch
            currentIndex: idSwipe.currentIndex
            orientation: ListView.Vertical
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: 0
            preferredHighlightEnd: 0
            highlightMoveDuration: 250
            maximumFlickVelocity: 4 * height
            cacheBuffer: 0
            onMovementEnded: {
                if (!idRoot._scrolling)
                    idRoot.requestMode(idRoot.modeForIndex(currentIndex))
            }
        }

        ClassicMode {
            id: idClassicMode
            visible: idMain.isDelegateEffectivelyVisible(idClassicMode)
            blendOutEnabled: idRoot.blendOutEnabled
            cornersTaken: idRoot.cornersTaken
        }
        SettingsMode {
            id: idSettingsMode
            visible: idMain.isDelegateEffectivelyVisible(idSettingsMode)
            blendOutEnabled: idRoot.blendOutEnabled
        }
    }

    ModeIndicator {
        id: idModeIndicator
        visible: idRoot.modeSwitchingIsAllowed
        timeModeEnabled: idRoot.timeModeEnabled
        libraryModeEnabled: idRoot.libraryModeEnabled
        onSelectMode: idRoot.requestMode(mode)
    }
}
