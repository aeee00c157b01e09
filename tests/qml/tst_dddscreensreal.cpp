// The disc calibration, DDD sensors test and machine information screens on the program's
// real MainStatemachine, on a full PC root whose disc-distance sensors are simulated.
#include "EventWait.h"
#include "ScreenWrapper.h"
#include "DddBoard.h"
#include "DeviceInfoCollector.h"
#include "QmlTypes.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "ZyrResources.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Each test gets its own board, engine and view from init(), so a calibration or a broken sensor
// does not reach the next test. Only the registrations in initTestCase() are shared.
class TstDddScreensReal : public QObject
{
    Q_OBJECT

private:
    // The view runs on the engine held by the board's frame, so the board has to outlive the view.
    std::unique_ptr<DddBoard> m_board;
    std::unique_ptr<QQuickView> m_view;
    QStringList m_warnings;

    // A Loader is synchronous by default and the file is a local resource, so the item is there as
    // soon as the source is set. It is null when loading failed, which callers have to check.
    QQuickItem* loadScreen(const QString& file)
    {
        QObject* root = m_view->rootObject();
        root->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/Modes/SettingsMode/") + file));
        return root->property("item").value<QQuickItem*>();
    }

    // The value of a list row, made visible first.
    static QString listValue(QQuickItem* screen, int index)
    {
        auto* list = screen->findChild<QQuickItem*>(QStringLiteral("list"));
        // A list view keeps items only for rows in or near its visible part; without this step
        // itemAtIndex() could return null for a row further down.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 3));
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        auto* value = row ? row->findChild<QQuickItem*>(QStringLiteral("value")) : nullptr;
        // The text for a missing row, such as "no row 9", makes a failed comparison say what was
        // wrong instead of ending in a null pointer.
        return value ? value->property("text").toString() : QStringLiteral("no row %1").arg(index);
    }

    // A failed QVERIFY leaves only this helper: the test is marked as failed, but its caller runs
    // on.
    void click(QQuickItem* item)
    {
        QVERIFY(item);
        tapCentre(m_view.get(), item);
    }

    // The calibration page as a technician reaches it, on the menu page as the shell shows it.
    QQuickItem* openCalibration()
    {
        QObject* root = m_view->rootObject();
        root->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/Modes/SettingsMode/MenuPage.qml")));
        m_page = root->property("item").value<QQuickItem*>();
        SettingsStatemachine* menu = m_board->ms->settingsStatemachine();
        if (!m_page)
            return nullptr;
        // The role is set before the navigation, which then goes one level at a time: the service
        // menu first, then the calibration inside it. A refused step gives nullptr.
        m_board->ms->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        if (!menu->navigateToMenu(SettingsStatemachine::SETTING_SERVICE)
            || !menu->navigateToMenu(SettingsStatemachine::SETTING_SERVICE_DISC_CALIB))
            return nullptr;
        return m_page->property("menuEntryObject").value<QQuickItem*>();
    }

    // Needs the page that openCalibration() has stored. isVisible() also takes the parents into
    // account, so a button inside a hidden part counts as hidden.
    bool navigationShown() const
    {
        return m_page->findChild<QQuickItem*>(QStringLiteral("buttonClose"))->isVisible()
            || m_page->findChild<QQuickItem*>(QStringLiteral("buttonPrevious"))->isVisible();
    }

    // A short tap on "Calibrate" does nothing; holding it until the question reports the
    // long press calibrates.
    void confirmCalibration(QQuickItem* question)
    {
        auto* area = question->findChild<QQuickItem*>(QStringLiteral("confirmArea"));
        QVERIFY(area);
        QSignalSpy confirmed(question, SIGNAL(userConfirmed()));
        click(area);
        QVERIFY(question->isVisible());
        // Type 13 is the event that a calibration records, so a count of 0 shows that the short
        // tap wrote none.
        QCOMPARE(m_board->frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 13;")),
                 QStringLiteral("0"));
        const QPoint centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
        QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre);
        // The button stays down while the event loop runs here, and is released only after the
        // signal, since an earlier release would make this a short tap again. wait() asks for a
        // signal that arrives during the wait, so one from the tap above would not satisfy it.
        QVERIFY(confirmed.wait(TestWait::SafetyNetMs));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre);
    }

    QQuickItem* m_page = nullptr;

private slots:
    void initTestCase()
    {
        // Resources, fonts, QML types and logging rules belong to the whole process, so setting
        // them once serves every board that init() makes.
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();
        QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false"));
    }

    void init()
    {
        m_board = std::make_unique<DddBoard>();
        // The engine is in place and its warnings are being collected before the board starts, so
        // that warnings during the start count too.
        m_board->frame.engine.reset(new QQmlEngine);
        m_warnings.clear();
        collectWarnings(m_board->frame.engine.get(), this, &m_warnings);
        QVERIFY(m_board->start(false, 400.0));
        // The distance reaches the machine through the event loop, some time after the start.
        // Waiting for 400 here gives each test a settled value to begin with; the time is only an
        // upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(m_board->ms->dddCouple()->dddValue(), 400.0), TestWait::SafetyNetMs);

        m_view = std::make_unique<QQuickView>(m_board->frame.engine.get(), nullptr);
        QVERIFY(setScreenWrapper(m_view.get()));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        // The view goes first, as its items still use the board's engine and objects. The warnings
        // are checked last, so that those raised while both are torn down fail the test as well.
        m_view.reset();
        m_board.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // The calibration takes both sensors' angles as zero, stores them with its event.
    void calibrationWrittenWithEvent()
    {
        QQuickItem* screen = openCalibration();
        QVERIFY(screen);
        auto* question = screen->findChild<QQuickItem*>(QStringLiteral("question"));
        QVERIFY(!navigationShown());
        confirmCalibration(question);
        auto* result = screen->findChild<QQuickItem*>(QStringLiteral("result"));
        QVERIFY(result->isVisible());
        QVERIFY(!navigationShown());
        QCOMPARE(result->property("infoText").toString(), QStringLiteral("Calibration\nsuccessful!"));

        MainStatemachine* ms = m_board->ms;
        const int coarse = ms->dddCoarseDriver()->calibrationAngle10thDeg();
        const int fine = ms->dddFineDriver()->calibrationAngle10thDeg();
        // A key missing from the file reads as 0, so with two zero angles the comparisons below
        // would pass even if nothing had been stored.
        QVERIFY(coarse != 0 || fine != 0);
        const QJsonObject stored
            = AppTest::readJson(m_board->frame.root.file(QStringLiteral("/config/ZyrSettings.json")));
        QCOMPARE(stored.value(QStringLiteral("ddd1CalibrationAngleDeg")).toInt(), coarse);
        QCOMPARE(stored.value(QStringLiteral("ddd2CalibrationAngleDeg")).toInt(), fine);
        QCOMPARE(m_board->frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 13;")),
                 QStringLiteral("1"));
        // The simulated disc has not moved: the distance that read 400 before now reads 0, because
        // the present angles have become the zero point.
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(ms->dddCouple()->dddValue(), 0.0), TestWait::SafetyNetMs);

        click(result->findChild<QQuickItem*>(QStringLiteral("okArea")));
        QCOMPARE(ms->settingsStatemachine()->settingsState(), SettingsStatemachine::SETTING_SERVICE);
        QVERIFY(navigationShown());
    }

    // A broken sensor's angle does not become the zero point, and the screen says so.
    void calibrationRefusedWithBrokenSensor()
    {
        m_board->sensors.setBroken(SimDiscSensors::Sensor::Fine, true);
        // The fault has to be recognised before the calibration is tried, or the angle might still
        // pass as good.
        QTRY_VERIFY_WITH_TIMEOUT(m_board->ms->dddCouple()->isDddFailed(), TestWait::SafetyNetMs);
        QQuickItem* screen = openCalibration();
        QVERIFY(screen);
        confirmCalibration(screen->findChild<QQuickItem*>(QStringLiteral("question")));
        auto* result = screen->findChild<QQuickItem*>(QStringLiteral("result"));
        QCOMPARE(result->property("infoText").toString(), QStringLiteral("Calibration failed:\nDDD sensor fault"));
        // The board is new, so an angle of 0 means that the refused calibration left it untouched.
        QCOMPARE(m_board->ms->dddFineDriver()->calibrationAngle10thDeg(), 0);
        QCOMPARE(m_board->frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 13;")),
                 QStringLiteral("0"));
    }

    void testScreenFollowsTheSensors()
    {
        QQuickItem* screen = loadScreen(QStringLiteral("DddTestScreen.qml"));
        QVERIFY(screen);
        QCOMPARE(listValue(screen, 0), QString::number(m_board->ms->dddCouple()->dddValue()));
        // The screen stays loaded while the distance changes from 400 to 555, so the row has to
        // follow by itself.
        m_board->sensors.setDiscDistance(555.0);
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(listValue(screen, 0).toInt(), 555.0), TestWait::SafetyNetMs);
        const int coarse = m_board->ms->dddCoarseDriver()->filterAngle10thDeg();
        // The driver counts in tenths of a degree and the row shows one decimal, also when it is
        // zero: 123 becomes "12.3°" and 120 becomes "12.0°".
        QCOMPARE(listValue(screen, 2), QString::number(coarse / 10.0, 'f', 1) + QStringLiteral("°"));
    }

    // The version files of the PC root.
    void machineInformation()
    {
        QQuickItem* screen = loadScreen(QStringLiteral("MachineInfo.qml"));
        QVERIFY(screen);
        DeviceInfoCollector* info = m_board->ms->deviceInfoCollector();
        // Two empty texts would be equal, so the version has to hold something before the
        // comparison with the row means anything.
        QVERIFY(!info->packageSwVersion().isEmpty());
        QCOMPARE(listValue(screen, 1), info->packageSwVersion());
        QCOMPARE(listValue(screen, 3), info->rootfsVersion());
        QCOMPARE(listValue(screen, 5), info->zyrUiSerialNo());
        // No board link here: the ESP and MCU rows say so.
        QCOMPARE(listValue(screen, 9), QStringLiteral("Invalid"));
        QCOMPARE(listValue(screen, 14), QStringLiteral("Invalid"));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TstDddScreensReal)
#include "tst_dddscreensreal.moc"
