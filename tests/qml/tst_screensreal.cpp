// The notification pop-up, the statistics page and the disc usage page with the real
// notification centre, statistics board and disc usage counter on a real database.
#include "ScreenWrapper.h"
#include "DatabaseFixture.h"
#include "DiskUsageTime.h"
#include "PlatformRunner.h"
#include "QmlTypes.h"
#include "StatisticsBoard.h"
#include "ZyrResources.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// One object plays two parts: init() registers it both as settingsSerializer and as
// settingsMenuContentFactory, so it carries properties for either name. saveSettings() counts its
// calls and reports success without writing anything.
const char* const kSettings = R"(
import QtQml 2.15
QtObject {
    property int currentLoggedInUserRole: 0
    property int statisticsPeriodIndex: 0
    property int saveCount: 0
    property string menuTitle: "STATISTICS"
    property bool navAvailable: true
    property bool buttonPreviousVisible: true
    function saveSettings() { ++saveCount; return true }
}
)";

// The pop-up bound to the active notification as the root of the shell binds it.
const char* const kPopup = R"(
import QtQuick 2.15
import ZyrQmlApi 1.0
import "CommonItems"
Item {
    anchors.fill: parent
    Notification {
        objectName: "popup"
        readonly property var active: notificationCenter.activeNotification
        anchors.fill: parent
        visible: notificationCenter.anyActive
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
)";

// Runs the sqlite3 command-line tool on the database file, in a process with its own connection.
// What it writes reaches the objects under test only when they read the file again.
QString query(const QString& db, const QString& sql)
{
    const auto r = Runel::PlatformRunner::run(QStringLiteral("sqlite3"), { db, sql }, 30000);
    return QString::fromUtf8(r.standardOutput).trimmed();
}

} // namespace

// Every test gets a new database and a new view from init(). A test brings its QML in through
// load() or loadPage(), finds items by objectName, taps them and compares what they show with the
// C++ object behind the page. cleanup() then takes both down and fails the test if the QML engine
// has warned about anything on the way.
class TstScreensReal : public QObject
{
    Q_OBJECT

private:
    // Holds the notification centre and the SQLite interface. The view's context refers to the
    // centre by bare pointer, so the fixture has to outlive m_view.
    std::unique_ptr<DatabaseFixture> m_db;
    std::unique_ptr<QQuickView> m_view;
    // Belongs to the view, which init() makes its parent. The pointer is stale once cleanup() has
    // reset m_view.
    QObject* m_settings = nullptr;
    // Filled through collectWarnings() for the engine of the current view and judged at the end of
    // cleanup().
    QStringList m_warnings;
    // The centre's signals in order of arrival, as popupRecoverAndAcknowledge() writes them down.
    QStringList m_order;

    // Creates a piece of QML as if it were a file at url, inside the wrapper.
    QQuickItem* load(const QByteArray& qml, const QUrl& url)
    {
        QQmlComponent component(m_view->engine());
        // The URL is the base for relative imports: with qrc:/QmlComponents/PopupTest.qml, the
        // import "CommonItems" means qrc:/QmlComponents/CommonItems. No file has to exist at the
        // URL itself.
        component.setData(qml, url);
        // The wrapper's own context is the parent context, so names set on the view's root
        // context, such as notificationCenter, resolve inside the new item.
        QObject* object = component.create(qmlContext(m_view->rootObject()));
        if (!object) {
            qWarning() << component.errorString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(object);
        // The visual parent puts the item into the scene and gives "anchors.fill: parent"
        // something to fill. The QObject parent set next is the owner, so the item goes when the
        // wrapper's root goes.
        item->setParentItem(m_view->rootObject());
        item->setParent(m_view->rootObject());
        return item;
    }

    // Shows a page of the resources in the wrapper's loader.
    QQuickItem* loadPage(const QString& path)
    {
        // The item is read straight after the source is set, so the page has to load
        // synchronously. If nothing was loaded the result is null, which the tests check.
        m_view->rootObject()->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/") + path));
        return m_view->rootObject()->property("item").value<QQuickItem*>();
    }

    // A failed QVERIFY in here returns from this helper alone. The test is marked as failed, but
    // its next statements still run.
    void click(QQuickItem* item)
    {
        QVERIFY(item);
        tapCentre(m_view.get(), item);
    }

private slots:
    // Runs once, before the first init(). Resources and types have to be in place before any QML
    // imports ZyrQmlApi or a page is loaded from qrc.
    void initTestCase()
    {
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();
    }

    void init()
    {
        // The database comes first because the context properties below point into it.
        m_db = std::make_unique<DatabaseFixture>();
        // A new database announces itself; the pages start from an empty list.
        clearNotifications(m_db->center);
        // With a view of its own, a test inherits no page and no context property from the one
        // before, such as a statisticsBoard that lived on that test's stack.
        m_view = std::make_unique<QQuickView>();
        m_warnings.clear();
        m_order.clear();
        // Attached before this engine compiles any QML, so that warnings from the settings object
        // and the wrapper are caught as well.
        collectWarnings(m_view->engine(), this, &m_warnings);
        QQmlComponent settings(m_view->engine());
        settings.setData(kSettings, QUrl());
        m_settings = settings.create();
        QVERIFY2(m_settings, qPrintable(settings.errorString()));
        // create() leaves ownership with the caller. The view takes it over here.
        m_settings->setParent(m_view.get());
        QQmlContext* context = m_view->rootContext();
        // The names are set before the wrapper and the pages load. A binding that met an unknown
        // name would raise a warning, and cleanup() would fail the test for it.
        context->setContextProperty(QStringLiteral("notificationCenter"), &m_db->center);
        context->setContextProperty(QStringLiteral("settingsSerializer"), m_settings);
        context->setContextProperty(QStringLiteral("settingsMenuContentFactory"), m_settings);
        QVERIFY(setScreenWrapper(m_view.get()));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        // The view goes before the database, while the centre its bindings refer to still exists.
        // The warnings are checked last, so those raised during the teardown count too.
        m_view.reset();
        m_db.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // "Try Recover" and "Acknowledge" reach the centre, which relays them in its order.
    void popupRecoverAndAcknowledge()
    {
        connect(&m_db->center, &NotificationCenter::popNextRecoverActionStep, this,
                [this] { m_order << QStringLiteral("popNextRecoverActionStep"); });
        // The type is written as its number, which is why the expected strings below are built
        // from an int.
        connect(
            &m_db->center, &NotificationCenter::acknowledgeActivated, this,
            [this](ZyrSqliteTypes::SqliteNotificationType t) { m_order << QStringLiteral("acknowledge %1").arg(t); });
        connect(&m_db->center, &NotificationCenter::cancelActivated, this,
                [this](ZyrSqliteTypes::SqliteNotificationType t) { m_order << QStringLiteral("cancel %1").arg(t); });
        connect(&m_db->center, &NotificationCenter::recoverAction, this,
                [this](ZyrSqliteTypes::SqliteNotificationType t) { m_order << QStringLiteral("recover %1").arg(t); });

        // Raised before the pop-up is created, so the first evaluation of its bindings already
        // finds an active notification. The second half of the test raises one while the pop-up
        // exists.
        m_db->center.raiseNotification(ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED);
        QQuickItem* page = load(kPopup, QUrl(QStringLiteral("qrc:/QmlComponents/PopupTest.qml")));
        QVERIFY(page);
        auto* popup = page->findChild<QQuickItem*>(QStringLiteral("popup"));
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        Notification* active = m_db->center.activeNotification();
        QVERIFY(active);
        QCOMPARE(popup->property("classId").toInt(), active->classId());
        QCOMPARE(popup->property("icon").toUrl().toString(), active->image());
        QCOMPARE(popup->property("headline").toString(), active->longText());
        QCOMPARE(popup->property("description").toString(), active->description());
        // The labels are compared with fixed texts, since they tell which answer each button gives
        // for this type: recovery sits on the cancel side.
        QCOMPARE(popup->property("cancelLabel").toString(), QStringLiteral("Try Recover"));
        QCOMPARE(popup->property("confirmLabel").toString(), QStringLiteral("Acknowledge"));

        // This tap ends in activateCancel(). For this type the centre reports an acknowledgement
        // followed by a recovery, and a "cancel" entry in m_order would fail the comparison.
        click(popup->findChild<QQuickItem*>(QStringLiteral("cancelArea")));
        const int esp = ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED;
        QCOMPARE(m_order,
                 QStringList({ QStringLiteral("popNextRecoverActionStep"), QStringLiteral("acknowledge %1").arg(esp),
                               QStringLiteral("recover %1").arg(esp) }));
        QVERIFY(!popup->isVisible());

        m_order.clear();
        // The pop-up is not loaded again: the same item has to reappear through its binding to
        // anyActive.
        m_db->center.raiseNotification(ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED);
        QVERIFY(popup->isVisible());
        click(popup->findChild<QQuickItem*>(QStringLiteral("confirmArea")));
        const int mcu = ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED;
        // The confirm answer gives the same first two steps as before, but no "recover" entry
        // follows.
        QCOMPARE(
            m_order,
            QStringList({ QStringLiteral("popNextRecoverActionStep"), QStringLiteral("acknowledge %1").arg(mcu) }));
        QVERIFY(!popup->isVisible());
    }

    // The centre page lists the real notifications and acknowledges them from the list.
    void notificationCenterList()
    {
        // A cancelled entry stays unacknowledged: the list offers its box all the same.
        m_db->center.raiseNotification(ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED);
        m_db->center.raiseNotification(ZyrSqliteTypes::SqliteNotificationType_DDD1_FAILED);
        // A QQmlListProperty is read through its own count and at functions, which take the
        // property itself as argument. The entry is searched by type, so the test does not depend
        // on the order of the list.
        QQmlListProperty<Notification> listed = m_db->center.notificationList();
        for (int i = 0; i < listed.count(&listed); ++i) {
            if (listed.at(&listed, i)->type() == ZyrSqliteTypes::SqliteNotificationType_DDD1_FAILED)
                listed.at(&listed, i)->activateCancel();
        }
        QQuickItem* page = loadPage(QStringLiteral("Modes/SettingsMode/NotificationCenter.qml"));
        QVERIFY(page);
        auto* list = page->findChild<QQuickItem*>(QStringLiteral("notificationList"));
        // Exactly the two raised here, because init() emptied the list.
        QCOMPARE(list->property("count").toInt(), 2);
        QVERIFY(m_db->center.isAnyNotAcknowledged());
        for (int i = 0; i < 2; ++i) {
            QQuickItem* row = nullptr;
            // The list is driven through the meta-object by method name, as Qt has no public C++
            // class for it. itemAtIndex gives null for a row that has no delegate at the moment,
            // hence the check.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            QVERIFY(row);
            click(row->findChild<QQuickItem*>(QStringLiteral("checkboxArea")));
        }
        QVERIFY(!m_db->center.isAnyNotAcknowledged());
        QVERIFY(m_db->center.modeIndicatorImage().isEmpty());
        // Ticking the boxes has selected no row: a tap on checkboxArea must not count as one on
        // entryArea.
        QCOMPARE(page->property("selectedItem").toInt(), -1);

        QQuickItem* row = nullptr;
        // The row is looked up again instead of being kept from the loop, and this time its entry
        // area is tapped.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 1));
        click(row->findChild<QQuickItem*>(QStringLiteral("entryArea")));
        QCOMPARE(page->property("selectedItem").toInt(), 1);
        QQmlListProperty<Notification> entries = m_db->center.notificationList();
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("detailLongText"))->property("text").toString(),
                 entries.at(&entries, 1)->longText());
        // The shown entry leaves the list: the view stays and shows nothing of it.
        m_db->center.removeNotification(entries.at(&entries, 1)->type());
        QTRY_COMPARE(page->findChild<QQuickItem*>(QStringLiteral("detailLongText"))->property("text").toString(),
                     QString());
        // One entry is left, at index 0, yet the selection stays at 1. The detail view therefore
        // has to cope with an index beyond the end of the list.
        QCOMPARE(page->property("selectedItem").toInt(), 1);
        // Unloads the page while everything it is bound to still exists.
        m_view->rootObject()->setProperty("source", QUrl());
    }

    // The entry shown in the detail view is the oldest of its type, and a newer raise of the
    // type drops it from the list: the view shows nothing of it, the list holds the newest.
    void notificationCenterDropsTheShownEntry()
    {
        const auto type = ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED;
        // Three raises give three rows and a fourth still leaves three, so the fourth pushes one
        // out. Row 2, the last, is the oldest and the one to go.
        for (int i = 0; i < 3; ++i)
            m_db->center.raiseNotification(type);
        QQuickItem* page = loadPage(QStringLiteral("Modes/SettingsMode/NotificationCenter.qml"));
        QVERIFY(page);
        auto* list = page->findChild<QQuickItem*>(QStringLiteral("notificationList"));
        QCOMPARE(list->property("count").toInt(), 3);
        QQuickItem* row = nullptr;
        // The second argument, 2, is ListView.End. Scrolling there also makes the list create the
        // delegate that itemAtIndex returns next.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 2));
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 2));
        QVERIFY(row);
        click(row->findChild<QQuickItem*>(QStringLiteral("entryArea")));
        QCOMPARE(page->property("selectedItem").toInt(), 2);
        auto* longText = page->findChild<QQuickItem*>(QStringLiteral("detailLongText"));
        // Shows that the view had a text to lose. Without this check, the empty text expected
        // below would prove nothing.
        QCOMPARE(longText->property("text").toString(), QStringLiteral("Upload of update package failed"));
        m_db->center.raiseNotification(type);
        QTRY_COMPARE(longText->property("text").toString(), QString());
        QCOMPARE(list->property("count").toInt(), 3);
        // Carries out deletions that are still pending from deleteLater(). The text is compared
        // once more afterwards, when such objects are really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(longText->property("text").toString(), QString());
        m_view->rootObject()->setProperty("source", QUrl());
    }

    // The page reads the board's list property: rows, one header per section, the period.
    void statisticsWithTheBoard()
    {
        // The board lives on the stack and the context gets a bare pointer to it, so the page is
        // unloaded at the end of the test, before the board is destroyed.
        StatisticsBoard board;
        board.create(m_db->sqlite.get());
        // The test connects the board to the database interface itself. Both outcomes of a query,
        // finished and aborted, are passed on.
        connect(m_db->sqlite.get(), &SqliteInterface::queryFinished, &board, &StatisticsBoard::processQueryFinish);
        connect(m_db->sqlite.get(), &SqliteInterface::queryAborted, &board, &StatisticsBoard::processQueryAbort);
        m_view->rootContext()->setContextProperty(QStringLiteral("statisticsBoard"), &board);
        // One grind with the present local time, put in before the query so that the results
        // include it. Counted in hundredths, 6100 is 61 seconds.
        query(m_db->sqlite->dbFile(),
              QStringLiteral("insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
                             "values ( 2, datetime('now','localtime'), 6100 );"));
        board.setPeriodChoicesIndex(0);
        // The spy has to exist before the query starts, or a quick answer could be missed. It
        // keeps counting, so the query started from the menu further down is its second.
        QSignalSpy finished(m_db->sqlite.get(), &SqliteInterface::queryFinished);
        board.queryResults();
        QVERIFY(finished.wait(10000));

        QQuickItem* page = loadPage(QStringLiteral("Modes/SettingsMode/StatisticsScreen.qml"));
        QVERIFY(page);
        auto* list = page->findChild<QQuickItem*>(QStringLiteral("resultList"));
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), board.results().size());
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("periodKey"))->property("text").toString(),
                 QStringLiteral("D"));
        QStringList titles;
        for (int i = 0; i < board.results().size(); ++i) {
            // Rows outside the view may have no delegate, so each one is scrolled into view before
            // it is fetched.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 2));
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            QVERIFY(row);
            // Every row has a header item, but it is visible just where a section starts. A header
            // shown twice would put its title into the list twice and fail the comparison.
            auto* header = row->findChild<QQuickItem*>(QStringLiteral("sectionHeader"));
            if (header->isVisible())
                titles << row->findChild<QQuickItem*>(QStringLiteral("sectionTitle"))->property("text").toString();
        }
        QCOMPARE(titles, QStringList({ "LIFETIME", "SUMMARY", "CLASSIC MODE", "TIME MODE", "LIBRARY MODE" }));

        // A new period from the page's menu starts a query and stores the choice.
        QMetaObject::invokeMethod(page, "openPeriodMenu");
        auto* periods = page->findChild<QQuickItem*>(QStringLiteral("periodList"));
        // The choice is set on the list directly. It takes effect with the tap on OK, which has to
        // reach both the board and the stored setting.
        periods->setProperty("currentIndex", 3);
        click(page->findChild<QQuickItem*>(QStringLiteral("periodOk")));
        QCOMPARE(board.periodChoicesIndex(), 3);
        QCOMPARE(m_settings->property("statisticsPeriodIndex").toInt(), 3);
        // The click runs the event loop: the query may have finished already.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        // The key follows the index: 0 was "D" and 3 is "Y".
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("periodKey"))->property("text").toString(),
                 QStringLiteral("Y"));
        m_view->rootObject()->setProperty("source", QUrl());
    }

    // Reset needs a store owner or technician, in the page and in the counter itself.
    void discUsageReset()
    {
        DiskUsageTime disc;
        // The counter gets a function instead of a value, so it sees the role that the test
        // changes later without being created again.
        disc.create(m_db->sqlite.get(), [this] { return m_settings->property("currentLoggedInUserRole").toInt(); });
        m_view->rootContext()->setContextProperty(QStringLiteral("diskUsageTime"), &disc);
        const QString db = m_db->sqlite->dbFile();
        // 4680000 hundredths of a second are 46800 seconds, or 13 hours. The remainder of -107 h
        // shown below is 13 minus 120.
        query(db, QStringLiteral("update counters set value = 4680000 where counter_name = 'DISC_USAGE_TIME';"));

        QQuickItem* page = loadPage(QStringLiteral("Modes/SettingsMode/DiskUsageScreen.qml"));
        QVERIFY(page);
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("usedText"))->property("text").toString(),
                 QStringLiteral("13 h"));
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("remainderText"))->property("text").toString(),
                 QStringLiteral("-107 h"));
        // With role 0 the tap must not even open the question, and the stored time stays as it
        // was.
        click(page->findChild<QQuickItem*>(QStringLiteral("resetButton")));
        QVERIFY(!page->property("confirmVisible").toBool());
        QCOMPARE(disc.readDiscUsageTimeX100Secs(), 4680000);

        // The same button on the same page now opens the question, so the page reads the role
        // anew.
        m_settings->setProperty("currentLoggedInUserRole", 1);
        click(page->findChild<QQuickItem*>(QStringLiteral("resetButton")));
        QVERIFY(page->property("confirmVisible").toBool());
        // The answer is searched inside confirmReset, because confirmArea is a name other screens
        // use too.
        auto* confirm = page->findChild<QQuickItem*>(QStringLiteral("confirmReset"));
        click(confirm->findChild<QQuickItem*>(QStringLiteral("confirmArea")));
        QCOMPARE(disc.readDiscUsageTimeX100Secs(), 0);
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("usedText"))->property("text").toString(),
                 QStringLiteral("0 h"));
        m_view->rootObject()->setProperty("source", QUrl());
    }
};

// Supplies main(). The moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_MAIN(TstScreensReal)
#include "tst_screensreal.moc"
