import QtQuick 2.15
import QtQuick.Window 2.15
import ZyrQmlApi 1.0
import "CommonItems"
import "Modes"
import "Modes/Standby"
import "Modes/SwUpdate"
import "Modes/SettingsMode"
import "Style"

// Root of the shell: the mode carousel, the overlays above it and the always-on-top layers.
Item {
    id: idMain

    readonly property bool visualDebug: false

    readonly property alias modeSelector: idModeSelector
    readonly property alias overlayView: idOverlayView
    readonly property alias welcomeHandler: idWelcomeHandler
    // False until the grinder's window has shown its first frame: content that frame does not
    // show is made right after it. True at once in a window that does not tell.
    readonly property bool firstFrameShown: Window.window !== null && Window.window.firstFrameShown !== false
    readonly property bool agsaFineAdjustmentShown: idAgsaFineAdjustment.item !== null
                                                    && idAgsaFineAdjustment.item.visible

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    // Never under a layer above it: hidden there, it would still re-target the AGSA.
    function showAgsaFineAdjustment() {
        var covered = idPurgeMode.needed || idNotification.needed
                || mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_SWUPDATE
                || mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_STANDBY
        if (settingsSerializer.agsaEnabled && !covered) {
            idAgsaFineAdjustment.needed = true
            idAgsaFineAdjustment.item.visible = true
        }
    }

    function isAgsaFineAdjustmentShown() {
        return agsaFineAdjustmentShown
    }

    // Only the current page of a list and a page being swiped in are worth rendering.
    function isDelegateEffectivelyVisible(item) {
        if (item === null || item === undefined)
            return false
        var content = item.parent
        var view = content ? content.parent : null
        if (!view || view.highlightRangeMode === undefined || view.contentItem !== content)
            return true
        // Pages of an object model keep no position until the list lays them out.
        var x = item.x
        var y = item.y
        var model = view.model
        if (model && model.get !== undefined) {
            for (var i = 0; i < view.count; ++i) {
                if (model.get(i) === item) {
                    if (view.orientation === ListView.Vertical) {
                        x = 0
                        y = i * (item.height + view.spacing)
                    } else {
                        x = i * (item.width + view.spacing)
                        y = 0
                    }
                    break
                }
            }
        }
        return Math.abs(view.contentX - x) < item.width && Math.abs(view.contentY - y) < item.height
    }

    ModeSelector {
        id: idModeSelector
        z: 0
        anchors.fill: parent
        overlayView: idOverlayView
        visible: !idOverlayView.visible || !idOverlayView.backdrop
        enabled: !idOverlayView.visible
    }

    // The layers other than the carousel and the overlay are hidden at start: each is created
    // when first needed and carries its layer's z.
    LazyLayer {
        id: idMenuPage
        z: 0
        anchors.fill: parent
        needed: settingsStateMachine.settingsState !== SettingsStatemachine.SETTING_MAIN
        sourceComponent: MenuPage {
            objectName: "menuPage"
            visible: idMenuPage.needed && !idOverlayView.visible
        }
    }

    OverlayView {
        id: idOverlayView
        objectName: "overlayView"
        z: 1
        anchors.fill: parent
        onVisibleChanged: agsaMotionScheduler.agsaAllowed = !visible
    }

    LazyLayer {
        id: idAgsaFineAdjustment
        z: 2
        anchors.fill: parent
        sourceComponent: AgsaFineAdjustment {
            z: idAgsaFineAdjustment.z
            visible: false
        }
    }

    LazyLayer {
        id: idPurgeMode
        z: 5
        anchors.fill: parent
        needed: mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_PURGE_MODE
        sourceComponent: PurgeMode {
            objectName: "purgeLayer"
            z: idPurgeMode.z
            visible: idPurgeMode.needed
        }
        // The purge may have moved on before the layer existed to follow it.
        onLoaded: {
            if (agsaMotionScheduler.agsaPurgeState !== AgsaMotionScheduler.Idle)
                item.shownState = agsaMotionScheduler.agsaPurgeState
        }
    }

    LazyLayer {
        id: idNotification
        z: 10
        anchors.fill: parent
        needed: notificationCenter.anyActive
        sourceComponent: Notification {
            objectName: "notificationPopup"
            readonly property var active: notificationCenter.activeNotification
            z: idNotification.z
            visible: idNotification.needed
            classId: active ? active.classId : ZyrSqliteTypes.None
            icon: active ? active.image : ""
            headline: active ? active.longText : ""
            description: active ? active.description : ""
            cancelLabel: active ? active.cancelLabel : ""
            confirmLabel: active ? active.confirmLabel : ""
            onCancelClicked: notificationCenter.activeNotification.activateCancel()
            onConfirmClicked: notificationCenter.activeNotification.activateAcknowledge()
        }
    }

    LazyLayer {
        id: idSwUpdateInfo
        z: 20
        anchors.fill: parent
        needed: mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_SWUPDATE
        sourceComponent: SwUpdateInfo {
            objectName: "swUpdateInfo"
            z: idSwUpdateInfo.z
            visible: idSwUpdateInfo.needed
        }
    }

    LazyLayer {
        id: idStandbyInfo
        z: 100
        anchors.fill: parent
        needed: mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_STANDBY
                || standbyController.preStandbyDimActive
        sourceComponent: StandbyInfo {
            objectName: "standbyInfo"
            z: idStandbyInfo.z
        }
    }

    WelcomeHandler {
        id: idWelcomeHandler
        overlayView: idOverlayView
        modeSelector: idModeSelector
    }

    Component.onCompleted: idWelcomeHandler.autostart()
}
