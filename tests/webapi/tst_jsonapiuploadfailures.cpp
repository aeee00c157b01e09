#include "EventWait.h"
#include "WebApiFixture.h"

#include "SwUpdateController.h"

#include <QRegularExpression>

using T = ZyrSqliteTypes;

// A web client that reports one upload after another as failed, through the simulated board
// into the web API and the update controller: every failure is raised and goes to the audit
// log, while the notification list keeps only the newest few entries of the type.
class TstJsonApiUploadFailures : public QObject
{
    Q_OBJECT

private:
    // The newest entries of one type that the list keeps.
    static constexpr int Kept = 3;
    std::unique_ptr<WebApiLink> m_link;
    std::unique_ptr<SwUpdateController> m_swUpdate;

    // ERROR_RAISE events of the upload's failure buffered so far.
    int raisedEvents() const
    {
        static const QRegularExpression re(QStringLiteral("values \\( '[^']*', %1, \\d+, %2,")
                                               .arg(int(T::SqliteEventType_ERROR_RAISE))
                                               .arg(int(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED)));
        return QString::fromUtf8(readFile(m_link->root.file(QStringLiteral("/log/SqlBuffer.sql")))).count(re);
    }

    QList<Notification*> listedFailures() const
    {
        QList<Notification*> out;
        for (Notification* n : m_link->center.notifications()) {
            if (n->typeId() == T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED)
                out.append(n);
        }
        return out;
    }

    quint32 setState(const char* state)
    {
        const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                { QStringLiteral("State"), QLatin1String(state) } };
        const QJsonObject request{ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                                   { QStringLiteral("data"), data } };
        return m_link->esp()->sendJsonRequest(QJsonDocument(request).toJson(QJsonDocument::Compact));
    }

    // The client's completed upload, then its failure, each taken by the controller before
    // the next request goes: the controller moves only on a write the web API took. The
    // requests' counters go to `counters`.
    bool failedUpload(QList<quint32>* counters)
    {
        using SW = SwUpdateController;
        counters->append(setState("UPLOAD_COMPLETED"));
        if (!waitUntil([this] { return m_swUpdate->swUpdateState() == SW::SWUPDATE_UPLOAD_COMPLETED; }, 10000))
            return false;
        counters->append(setState("UPLOAD_FAILED"));
        return waitUntil([this] { return m_swUpdate->isIdle(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        m_link = std::make_unique<WebApiLink>();
        m_swUpdate = std::make_unique<SwUpdateController>(nullptr);
        m_link->useUpdateController(m_swUpdate.get());
        QVERIFY(m_link->openSettled());
        SwUpdateController::Intervals intervals;
        intervals.interfacePollMs = 5;
        m_swUpdate->setIntervals(intervals);
        SwUpdateController::Peers peers;
        peers.notificationCenter = &m_link->center;
        m_swUpdate->create(peers);
        QVERIFY(waitUntil([this] { return m_swUpdate->isIdle(); }, 10000));
        // The start-up check finds no MCU behind the board: only the uploads' entries stay.
        while (!m_link->center.isEmpty())
            m_link->center.removeNotification(m_link->center.notifications().first()->type());
    }

    void cleanupTestCase()
    {
        m_link.reset();
        m_swUpdate.reset();
    }

    void init()
    {
        m_link->center.removeNotification(T::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void failedUploadsListTheNewestFew_data()
    {
        QTest::addColumn<int>("uploads");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("one more than kept") << Kept + 1;
        QTest::newRow("three hundred") << 300;
    }

    void failedUploadsListTheNewestFew()
    {
        QFETCH(int, uploads);
        const int eventsBefore = raisedEvents();
        Notification* previousNewest = nullptr;
        QList<quint32> counters;
        for (int i = 0; i < uploads; ++i) {
            QVERIFY2(failedUpload(&counters), qPrintable(QStringLiteral("upload %1 of %2").arg(i + 1).arg(uploads)));
            Notification* newest = listedFailures().value(0);
            QVERIFY(newest && newest != previousNewest);
            previousNewest = newest;
        }
        // The last upload's two requests were answered "Ok!" (the board keeps only its
        // latest frames).
        for (const quint32 counter : counters.mid(counters.size() - 2)) {
            QVERIFY(waitUntil([&] { return !m_link->jsonAnswers(counter).isEmpty(); }, 10000));
            QCOMPARE(m_link->jsonAnswers(counter).first(),
                     reply(QStringLiteral("SetSoftwareUpdateStatus"), true, QStringLiteral("Ok!")));
        }
        const QList<Notification*> listed = listedFailures();
        QCOMPARE(listed.size(), qMin(uploads, Kept));
        QCOMPARE(m_link->center.notifications().size(), listed.size());
        // The audit log has every one.
        QVERIFY(waitUntil([&] { return raisedEvents() - eventsBefore == uploads; }, 10000));
        // The user meets as many pop-ups as entries are listed, the newest first.
        for (Notification* n : listed) {
            QCOMPARE(m_link->center.activeNotification(), n);
            n->activateAcknowledge();
        }
        QVERIFY(!m_link->center.isAnyActive());
        QVERIFY(!m_link->center.isAnyNotAcknowledged());
    }
};

QTEST_GUILESS_MAIN(TstJsonApiUploadFailures)
#include "tst_jsonapiuploadfailures.moc"
