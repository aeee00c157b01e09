/*
 * Drives the notification centre through raising, removing, acknowledging and cancelling, through
 * its level slots and through AcyclicNotification. Each test gets a fresh root, database interface
 * and centre from init(), in that order, and cleanup() deletes them in reverse. Results are
 * compared in three ways: the listed types in display order, the order of emitted signals, and the
 * events in the buffer file. That file is readable because the flush timing is set so long that it
 * is not emptied during a test.
 */
#include "NotificationCenter.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using T = ZyrSqliteTypes;
// QTest columns store their values by meta type, and several tables here have QList<int> columns.
Q_DECLARE_METATYPE(QList<int>)

// The notification centre with a real database interface behind it: the audit events it
// writes are read back from the SQL buffer file.
class TstNotificationCenter : public QObject
{
    Q_OBJECT

    TestRoot* m_root = nullptr;
    // Writes the events of m_center, so it has to outlive the centre.
    SqliteInterface* m_sqlite = nullptr;
    NotificationCenter* m_center = nullptr;
    // Filled by the connections of recordSignals(), one entry per signal in order of emission.
    QStringList m_log;

    // (event type, notification type) of every buffered event, in order
    QList<QPair<int, int>> events() const
    {
        // A file that cannot be opened gives an empty list. That is the normal case before the
        // first event, because init() removes the file.
        QList<QPair<int, int>> out;
        QFile f(m_root->file("/log/SqlBuffer.sql"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // The three numbers are event type, recipe and notification type; the recipe is matched
        // but not returned. For example "values ( '2026-01-01 10:00:00', 10, 0, 3," gives the pair
        // (10, 3).
        static const QRegularExpression re("values \\( '[^']*', (\\d+), (\\d+), (\\d+),");
        // Lines that are not event inserts do not match and are skipped. At most one event is
        // taken from a line.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const auto m = re.match(QString::fromUtf8(line));
            if (m.hasMatch())
                out.append({ m.captured(1).toInt(), m.captured(3).toInt() });
        }
        return out;
    }

    QList<int> listedTypes() const
    {
        QList<int> out;
        for (const Notification* n : m_center->notifications())
            out.append(n->typeId());
        return out;
    }

    // Call it once per test and after the raises that set the scene: their signals then stay out
    // of the log, and a second call would connect again and log everything twice.
    void recordSignals()
    {
        m_log.clear();
        connect(m_center, &NotificationCenter::popNextRecoverActionStep, this, [this] { m_log << "pop"; });
        // The type is logged as its number, so acknowledging type 5 gives "ack 5".
        connect(m_center, &NotificationCenter::acknowledgeActivated, this,
                [this](T::SqliteNotificationType t) { m_log << QString("ack %1").arg(t); });
        connect(m_center, &NotificationCenter::cancelActivated, this,
                [this](T::SqliteNotificationType t) { m_log << QString("cancel %1").arg(t); });
        connect(m_center, &NotificationCenter::recoverAction, this,
                [this](T::SqliteNotificationType t) { m_log << QString("recover %1").arg(t); });
        connect(m_center, &NotificationCenter::anyActiveChanged, this, [this] { m_log << "anyActive"; });
        connect(m_center, &NotificationCenter::anyNotAcknowledgedChanged, this, [this] { m_log << "anyNotAck"; });
    }

    static constexpr auto ERROR_RAISE = T::SqliteEventType_ERROR_RAISE;
    static constexpr auto ERROR_GONE = T::SqliteEventType_ERROR_GONE;

private slots:
    void init()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
        m_sqlite = new SqliteInterface;
        // An hour between flushes keeps the events in the file for events() to read.
        m_sqlite->setFlushTiming(3600 * 1000, 3600);
        // With no centre passed, the interface has none to report its own failures to, so they
        // cannot mix with the notifications under test.
        m_sqlite->create(nullptr);
        // Starting the interface writes events of its own; without this removal they would appear
        // in front of those the tests expect.
        QFile::remove(m_root->file("/log/SqlBuffer.sql"));
        m_center = new NotificationCenter;
        m_center->create(m_sqlite);
    }

    void cleanup()
    {
        // The centre goes before the interface it writes to, and the root with the files goes
        // last.
        delete m_center;
        delete m_sqlite;
        delete m_root;
        // Delivers the deletions still pending from deleteLater(), since no event loop runs to do
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void ordering_data()
    {
        QTest::addColumn<QList<int>>("raised");
        QTest::addColumn<QList<int>>("listed");
        // 12 Warning, 5 Error, 6 Warning, 7 Info, 61 Error (no pop-up)
        QTest::newRow("warning error warning") << QList<int>{ 12, 5, 6 } << QList<int>{ 5, 6, 12 };
        // Errors come before warnings and warnings before infos, whatever the order of raising.
        QTest::newRow("classes sorted") << QList<int>{ 7, 12, 61 } << QList<int>{ 61, 12, 7 };
        QTest::newRow("newest first in class") << QList<int>{ 5, 61, 11 } << QList<int>{ 11, 61, 5 };
        // Type 0 ends up behind the Info entry.
        QTest::newRow("unknown type last") << QList<int>{ 0, 7 } << QList<int>{ 7, 0 };
    }

    void ordering()
    {
        QFETCH(QList<int>, raised);
        QFETCH(QList<int>, listed);
        QSignalSpy listSpy(m_center, &NotificationCenter::notificationListChanged);
        for (int t : raised)
            m_center->raiseNotification(T::SqliteNotificationType(t));
        QCOMPARE(listedTypes(), listed);
        // One change signal per raise, even where the new entry is sorted into the middle of the
        // list.
        QCOMPARE(listSpy.count(), raised.size());
        QCOMPARE(events().size(), raised.size());
        // Events keep the order of raising, not that of the list: 12, 5, 6 is written in that
        // order while the list shows 5, 6, 12.
        for (int i = 0; i < raised.size(); ++i)
            QCOMPARE(events().at(i), qMakePair(int(ERROR_RAISE), raised.at(i)));
    }

    void popupAndNotAcknowledgedSelection_data()
    {
        // The expected columns use -1 for no entry, because 0 is itself a type that can be raised.
        QTest::addColumn<QList<int>>("raised");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("notAcknowledged");
        // The two selections are independent: 61 leads the list and is the first not acknowledged,
        // but it has no pop-up, so the pop-up is 12 further down.
        QTest::newRow("flag 0 above popup") << QList<int>{ 12, 61 } << 12 << 61;
        QTest::newRow("only flag 0") << QList<int>{ 61, 62 } << -1 << 62;
        QTest::newRow("error popup") << QList<int>{ 12, 5 } << 5 << 5;
        // Type 0 shows no pop-up yet still counts as not acknowledged.
        QTest::newRow("unknown never popup") << QList<int>{ 0 } << -1 << 0;
        QTest::newRow("empty") << QList<int>{} << -1 << -1;
    }

    void popupAndNotAcknowledgedSelection()
    {
        QFETCH(QList<int>, raised);
        QFETCH(int, active);
        QFETCH(int, notAcknowledged);
        for (int t : raised)
            m_center->raiseNotification(T::SqliteNotificationType(t));
        QCOMPARE(m_center->isAnyActive(), active >= 0);
        QCOMPARE(m_center->activeNotification() ? m_center->activeNotification()->typeId() : -1, active);
        QCOMPARE(m_center->isAnyNotAcknowledged(), notAcknowledged >= 0);
        QCOMPARE(m_center->notAcknowledgedNotification() ? m_center->notAcknowledgedNotification()->typeId() : -1,
                 notAcknowledged);
    }

    void notificationFromTable()
    {
        m_center->raiseNotification(T::SqliteNotificationType_ESP_INTERFACE_FAILED);
        const Notification* n = m_center->activeNotification();
        QVERIFY(n);
        QCOMPARE(n->classId(), int(T::Error));
        QCOMPARE(n->shortText(), QString("Driver Comm Failed"));
        QCOMPARE(n->longText(), QString("ESP & HMI communication failed"));
        // The cancel label depends on the type: this one offers a recovery, while DDD1_FAILED
        // below has a plain "Cancel".
        QCOMPARE(n->cancelLabel(), QString("Try Recover"));
        QCOMPARE(n->confirmLabel(), QString("Acknowledge"));
        QCOMPARE(n->image(), QString("qrc:/Icons/Error-72px.png"));
        QCOMPARE(m_center->menuImage(), QString("qrc:/Icons/Error-56px+Border.png"));
        // The time itself varies, so only its form down to the minute is checked.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$").match(n->timestamp()).hasMatch());
        // Also an error but newer, so it takes over as the active notification.
        m_center->raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        QCOMPARE(m_center->activeNotification()->cancelLabel(), QString("Cancel"));
    }

    // Acknowledging the pop-up hands both selections to the next entry, here from error 5 to
    // warning 12.
    void acknowledgeSignalsAndNextPopup()
    {
        m_center->raiseNotification(T::SqliteNotificationType_AGSA_FAILED_TIMEOUT); // 12 Warning
        m_center->raiseNotification(T::SqliteNotificationType_DDD1_FAILED);         // 5 Error
        recordSignals();
        Notification* top = m_center->activeNotification();
        QCOMPARE(top->typeId(), 5);
        QStringList own;
        connect(top, &Notification::activeChanged, this, [&] { own << "active"; });
        connect(top, &Notification::acknowledgeActivated, this, [&] { own << "ack"; });
        connect(top, &Notification::acknowledgedChanged, this, [&] { own << "acknowledged"; });
        top->activateAcknowledge();
        // The entry is no longer active by the time its acknowledge signal arrives, and the
        // acknowledged state is announced last.
        QCOMPARE(own, QStringList({ "active", "ack", "acknowledged" }));
        // Both "any" signals fire although 12 is still active and not acknowledged: they report
        // that the selected entry changed, not only that the answer flipped between yes and no.
        // They also come before the pop and the acknowledge.
        QCOMPARE(m_log, QStringList({ "anyActive", "anyNotAck", "pop", "ack 5" }));
        QCOMPARE(m_center->activeNotification()->typeId(), 12);
        QCOMPARE(m_center->notAcknowledgedNotification()->typeId(), 12);
        // Acknowledging does not remove an entry or change its place; only the selections move.
        QCOMPARE(listedTypes(), QList<int>({ 5, 12 }));
        m_center->activeNotification()->activateAcknowledge();
        QVERIFY(!m_center->isAnyActive());
        QVERIFY(!m_center->isAnyNotAcknowledged());
        QCOMPARE(m_center->menuImage(), QString());
    }

    void cancelKeepsWarningIcons()
    {
        m_center->raiseNotification(T::SqliteNotificationType_AGSA_FAILED_TIMEOUT);
        recordSignals();
        Notification* n = m_center->activeNotification();
        n->activateCancel();
        // There is no "anyNotAck" here: cancelling closes the pop-up but leaves the entry not
        // acknowledged, which is why the icons below stay.
        QCOMPARE(m_log, QStringList({ "anyActive", "pop", "cancel 12" }));
        QVERIFY(!m_center->isAnyActive());
        QVERIFY(!n->isAcknowledged());
        QCOMPARE(m_center->modeIndicatorImage(), QString("qrc:/Icons/Warning-16px.png"));
        QCOMPARE(m_center->notAcknowlegdedImage(), QString("qrc:/Icons/Warning-72px.png"));
        // An entry can still be acknowledged after its pop-up was cancelled, and that clears the
        // indicator.
        n->activateAcknowledge();
        QCOMPARE(m_center->modeIndicatorImage(), QString());
    }

    void tryRecoverOrder()
    {
        m_center->raiseNotification(T::SqliteNotificationType_ESP_INTERFACE_FAILED);
        recordSignals();
        m_center->activeNotification()->activateCancel();
        // For a type with "Try Recover" the cancel button acknowledges first and then asks for the
        // recovery; no "cancel 3" is emitted.
        QCOMPARE(m_log, QStringList({ "anyActive", "anyNotAck", "pop", "ack 3", "recover 3" }));
        QCOMPARE(listedTypes(), QList<int>({ 3 }));
        QVERIFY(m_center->notifications().first()->isAcknowledged());
    }

    // Removal works by type, not by entry: one call takes both entries off the list and writes a
    // single ERROR_GONE for the two raises.
    void raiseTwiceRemoveOnce()
    {
        m_center->raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        m_center->raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        QCOMPARE(listedTypes(), QList<int>({ 5, 5 }));
        m_center->removeNotification(T::SqliteNotificationType_DDD1_FAILED);
        QVERIFY(m_center->isEmpty());
        QVERIFY(!m_center->isAnyActive());
        const QList<QPair<int, int>> expected{ { ERROR_RAISE, 5 }, { ERROR_RAISE, 5 }, { ERROR_GONE, 5 } };
        QCOMPARE(events(), expected);
    }

    void newestFewOfATypeStayListed_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("raises");
        // The expected count is the smaller of the raises and 3.
        QTest::addColumn<int>("listed");
        // The newest three of a type stay: a type raised twice lists twice, as always.
        QTest::newRow("once") << 13 << 1 << 1;
        QTest::newRow("twice") << 13 << 2 << 2;
        QTest::newRow("three times") << 13 << 3 << 3;
        QTest::newRow("four times") << 13 << 4 << 3;
        QTest::newRow("error type") << 5 << 7 << 3;
        QTest::newRow("no pop-up type") << 61 << 5 << 3;
        QTest::newRow("unknown type") << 0 << 5 << 3;
        QTest::newRow("many times") << 13 << 500 << 3;
    }

    // Each raise writes its event and lists its entry, newest first; what goes is the oldest.
    void newestFewOfATypeStayListed()
    {
        QFETCH(int, type);
        QFETCH(int, raises);
        QFETCH(int, listed);
        QSignalSpy listSpy(m_center, &NotificationCenter::notificationListChanged);
        // QPointer turns null once its object is deleted, which lets the test see that dropped
        // entries are really freed.
        QList<QPointer<Notification>> raised;
        for (int i = 0; i < raises; ++i) {
            m_center->raiseNotification(T::SqliteNotificationType(type));
            // Only one type is raised, so the first entry is the newest. Prepending keeps this
            // list in the same order as the centre's, with index 0 the newest.
            raised.prepend(m_center->notifications().first());
        }
        QCOMPARE(listedTypes(), QVector<int>(listed, type).toList());
        const QList<Notification*>& entries = m_center->notifications();
        for (int i = 0; i < listed; ++i)
            QCOMPARE(entries.at(i), raised.at(i).data());
        // Adding an entry and dropping the oldest count as one change: four raises give four
        // signals, not five.
        QCOMPARE(listSpy.count(), raises);
        // Dropped entries are deleted by a deferred delete, which has to be delivered by hand
        // before the pointers can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = listed; i < raises; ++i)
            QVERIFY2(raised.at(i).isNull(), "a dropped entry is deleted");
        // Each raise has its event, also those whose entry was dropped, and dropping writes none.
        const QList<QPair<int, int>> expected = QVector<QPair<int, int>>(raises, { ERROR_RAISE, type }).toList();
        QCOMPARE(events(), expected);
    }

    // Other types keep their entries and the list its order by class.
    void droppingLeavesOtherTypes()
    {
        // Type 5 is raised four times, so its first entry goes at the fourth raise. The errors
        // left, newest first, are 5, 5, 11, 5, followed by the two warnings 12 and the info 7.
        for (int t : { 12, 5, 7, 5, 11, 5, 5, 12 })
            m_center->raiseNotification(T::SqliteNotificationType(t));
        QCOMPARE(listedTypes(), QList<int>({ 5, 5, 11, 5, 12, 12, 7 }));
        m_center->removeNotification(T::SqliteNotificationType_DDD1_FAILED);
        QCOMPARE(listedTypes(), QList<int>({ 11, 12, 12, 7 }));
        // No ERROR_GONE for a dropped entry: the type stayed listed until its removal.
        QCOMPARE(events().count(qMakePair(int(ERROR_RAISE), 5)), 4);
        QCOMPARE(events().count(qMakePair(int(ERROR_GONE), 5)), 1);
    }

    void droppedEntryLeavesTheSelections_data()
    {
        QTest::addColumn<bool>("cancelInstead");
        QTest::newRow("acknowledged") << false;
        QTest::newRow("cancelled") << true;
    }

    // The oldest entry, the pop-up and the first not acknowledged, goes: both selections
    // move to the newest entry.
    void droppedEntryLeavesTheSelections()
    {
        QFETCH(bool, cancelInstead);
        for (int i = 0; i < 3; ++i)
            m_center->raiseNotification(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
        QPointer<Notification> oldest = m_center->notifications().last();
        // Closing the active entry makes the next older one active, so two rounds close the two
        // newer entries and leave the oldest as the pop-up.
        for (int i = 0; i < 2; ++i) {
            Notification* top = m_center->activeNotification();
            cancelInstead ? top->activateCancel() : top->activateAcknowledge();
        }
        QCOMPARE(m_center->activeNotification(), oldest.data());
        // Cancelled entries still count as not acknowledged, so in that case the newest is the
        // first such entry; after acknowledging, only the oldest is left.
        QCOMPARE(m_center->notAcknowledgedNotification(),
                 cancelInstead ? m_center->notifications().first() : oldest.data());
        // Created after the closing above, so that it counts only the effect of the fourth raise.
        QSignalSpy activeSpy(m_center, &NotificationCenter::anyActiveChanged);
        m_center->raiseNotification(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
        Notification* newest = m_center->notifications().first();
        QVERIFY(!m_center->notifications().contains(oldest.data()));
        QCOMPARE(m_center->activeNotification(), newest);
        QCOMPARE(m_center->notAcknowledgedNotification(), newest);
        // The selection goes from the dropped entry to the new one in a single step, without a
        // signal for a state in between.
        QCOMPARE(activeSpy.count(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(oldest.isNull());
        // The two older entries keep the state the user left them in.
        QCOMPARE(m_center->notifications().size(), 3);
        // Index 0 is the new entry; 1 and 2 are the ones closed in the loop above.
        for (int i = 1; i < 3; ++i) {
            QVERIFY(!m_center->notifications().at(i)->isActive());
            QCOMPARE(m_center->notifications().at(i)->isAcknowledged(), !cancelInstead);
        }
    }

    // A suppressed raise lists nothing, so it drops nothing.
    void suppressedRaisesDropNothing()
    {
        m_center->raiseNotification(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
        m_center->raiseNotification(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
        // Holds the entries themselves, so the later comparison would also notice an entry
        // replaced by another of the same type.
        const QList<Notification*> before = m_center->notifications();
        m_center->setSuppressNotifications(true);
        for (int i = 0; i < 4; ++i)
            m_center->raiseNotification(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
        m_center->setSuppressNotifications(false);
        QCOMPARE(m_center->notifications(), before);
        // Suppression affects the list but not the record: 2 listed raises and 4 suppressed ones
        // make 6 events.
        QCOMPARE(events().size(), 6);
    }

    void removeUnlisted()
    {
        m_center->raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        QSignalSpy listSpy(m_center, &NotificationCenter::notificationListChanged);
        QSignalSpy activeSpy(m_center, &NotificationCenter::anyActiveChanged);
        // The other type stays listed; removing one that is not listed emits no signal and writes
        // no ERROR_GONE.
        m_center->removeNotification(T::SqliteNotificationType_DDD2_FAILED);
        QCOMPARE(listSpy.count(), 0);
        QCOMPARE(activeSpy.count(), 0);
        QCOMPARE(events().size(), 1);
    }

    void suppression()
    {
        m_center->setSuppressNotifications(true);
        m_center->raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        QVERIFY(m_center->isEmpty());
        m_center->setSuppressNotifications(false);
        // The suppressed raise left no entry, so even with suppression off again this removal
        // finds nothing and writes no event.
        m_center->removeNotification(T::SqliteNotificationType_DDD1_FAILED);
        const QList<QPair<int, int>> expected{ { ERROR_RAISE, 5 } };
        QCOMPARE(events(), expected);
    }

    void raiseBeforeCreateAndWithoutDatabase()
    {
        NotificationCenter early;
        // Raising before create() logs a critical message and lists nothing.
        QTest::ignoreMessage(QtCriticalMsg, "NotificationCenter::addNotification() fatal, center not created");
        early.raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        QVERIFY(early.isEmpty());
        early.create();
        // After create() without a database the entry is listed, but no event is written.
        early.raiseNotification(T::SqliteNotificationType_DDD1_FAILED);
        QCOMPARE(early.notifications().size(), 1);
        QVERIFY(events().isEmpty());
        // The interface can be attached later. From then on events are written, so the removal is
        // recorded although its raise was not.
        early.setSqliteInterface(m_sqlite);
        early.removeNotification(T::SqliteNotificationType_DDD1_FAILED);
        const QList<QPair<int, int>> expected{ { ERROR_GONE, 5 } };
        QCOMPARE(events(), expected);
    }

    void levelSlotsRaiseOnce_data()
    {
        QTest::addColumn<QString>("slot");
        // The argument value that raises the notification. For "esp" and "mcu" that is false, even
        // though the name of the second slot speaks of a failure.
        QTest::addColumn<bool>("raiseLevel");
        QTest::addColumn<int>("type");
        QTest::newRow("ddd fine") << "processDddFineFailure" << true << 11;
        QTest::newRow("ddd coarse") << "processDddCourseFailure" << true << 5;
        QTest::newRow("esp") << "processEspAliveChanged" << false << 3;
        QTest::newRow("mcu") << "processMcuInterfaceFailure" << false << 4;
        QTest::newRow("agsa pin") << "processAgsaFaultPinActiveFailure" << true << 57;
        QTest::newRow("pdu pin") << "processPduFaultPinActiveFailure" << true << 58;
    }

    void levelSlotsRaiseOnce()
    {
        QFETCH(QString, slot);
        QFETCH(bool, raiseLevel);
        QFETCH(int, type);
        const QByteArray name = slot.toLatin1();
        // The slots react to a change of level: three calls with the same value raise once, and
        // the two opposite calls below remove once.
        for (int i = 0; i < 3; ++i)
            QVERIFY(QMetaObject::invokeMethod(m_center, name, Q_ARG(bool, raiseLevel)));
        QCOMPARE(listedTypes(), QList<int>({ type }));
        QVERIFY(QMetaObject::invokeMethod(m_center, name, Q_ARG(bool, !raiseLevel)));
        QVERIFY(QMetaObject::invokeMethod(m_center, name, Q_ARG(bool, !raiseLevel)));
        QVERIFY(m_center->isEmpty());
        const QList<QPair<int, int>> expected{ { ERROR_RAISE, type }, { ERROR_GONE, type } };
        QCOMPARE(events(), expected);
    }

    void agsaFailure()
    {
        // The getters capture these locals by reference, so a changed value is seen at the next
        // processAgsaFailure().
        bool enabled = false, noDdd = true, blockage = true, timeout = false;
        m_center->setAgsaSources(
            { [&] { return enabled; }, [&] { return noDdd; }, [&] { return blockage; }, [&] { return timeout; } });
        // While the first source says not enabled, the other conditions raise nothing, although
        // two of them are already true.
        m_center->processAgsaFailure();
        QVERIFY(m_center->isEmpty());
        enabled = true;
        m_center->processAgsaFailure();
        m_center->processAgsaFailure();
        // Both conditions are listed, and the repeated call adds no second entry for either.
        QCOMPARE(listedTypes(), QList<int>({ 34, 6 }));
        noDdd = false;
        timeout = true;
        m_center->processAgsaFailure();
        // Each condition follows its own source: 34 goes with noDdd, 12 comes with the timeout,
        // and 6 stays because the blockage still holds.
        QCOMPARE(listedTypes(), QList<int>({ 12, 6 }));
    }

    void acyclicNotification()
    {
        AcyclicNotification a;
        a.create(m_center, T::SqliteNotificationType_MOTOR_TIMEOUT);
        a.activate();
        // Already active, so this neither lists a second entry nor writes an event.
        a.activate();
        QCOMPARE(listedTypes(), QList<int>({ 73 }));
        QVERIFY(a.isActive());
        Notification* acknowledged = m_center->notifications().first();
        // Copied now, because reactivate() takes this entry off the list.
        const QDateTime first = acknowledged->createdAt();
        acknowledged->activateAcknowledge();
        // Unlike a repeated activate(), this removes the old entry and raises a new one, so an
        // acknowledged notification pops up again. It accounts for the first ERROR_GONE and the
        // second ERROR_RAISE below.
        a.reactivate();
        QCOMPARE(listedTypes(), QList<int>({ 73 }));
        const Notification* fresh = m_center->notifications().first();
        QVERIFY(fresh != acknowledged);
        QVERIFY(!fresh->isAcknowledged());
        QVERIFY(fresh->isActive());
        // Not strictly later, since both entries may be created within the same clock tick.
        QVERIFY(fresh->createdAt() >= first);
        // Raised past the helper, so two entries of the type are listed; deactivate() still clears
        // both with one ERROR_GONE.
        m_center->raiseNotification(T::SqliteNotificationType_MOTOR_TIMEOUT);
        a.deactivate();
        QVERIFY(m_center->isEmpty());
        const QList<QPair<int, int>> expected{
            { ERROR_RAISE, 73 }, { ERROR_GONE, 73 }, { ERROR_RAISE, 73 }, { ERROR_RAISE, 73 }, { ERROR_GONE, 73 }
        };
        QCOMPARE(events(), expected);
    }

    void acyclicDeactivateInactiveLeavesOthers()
    {
        AcyclicNotification a;
        a.create(m_center, T::SqliteNotificationType_HOPPER_DISMOUNTED);
        m_center->raiseNotification(T::SqliteNotificationType_HOPPER_DISMOUNTED);
        // The helper was never activated, so it must leave alone an entry of its type that was
        // raised directly at the centre.
        a.deactivate();
        QCOMPARE(listedTypes(), QList<int>({ 2 }));
    }

    void acyclicUnboundDoesNotFail()
    {
        AcyclicNotification unbound;
        // Without create() the helper only keeps its own state, and its type is the LAST marker.
        unbound.activate();
        QVERIFY(unbound.isActive());
        QCOMPARE(int(unbound.type()), int(T::SqliteNotificationType_LAST));
        AcyclicNotification nullCenter;
        QTest::ignoreMessage(QtCriticalMsg, "AcyclicNotification::create(): pNotificationCenter is null");
        // A null centre is reported once here; the calls after it do nothing to any centre and
        // must not crash.
        nullCenter.create(nullptr, T::SqliteNotificationType_DDD1_FAILED);
        nullCenter.activate();
        nullCenter.deactivate();
        QVERIFY(m_center->isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstNotificationCenter)
#include "tst_notificationcenter.moc"
