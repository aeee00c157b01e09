// The controller's transition table and the rule for the requests of other parties.
#include "SwUpdateStateTable.h"

#include <QtTest>

using SW = SwUpdateController;
using Table = SwUpdateStateTable;

class TestSwUpdateStateTable : public QObject
{
    Q_OBJECT

private slots:
    void requestsAreSteps_data();
    void requestsAreSteps();
    void failedUploadOnlyEnds();
    void uploadAccepted();
};

void TestSwUpdateStateTable::requestsAreSteps_data()
{
    QTest::addColumn<int>("from");
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_INIT; ++s)
        QTest::newRow(qPrintable(SW::swUpdateStateString(SW::SwUpdateStates(s)))) << s;
}

// Whatever another party may ask for, the table takes: no request is answered with success
// and then refused. None reaches into the check, the roll-back or a reboot's aftermath.
void TestSwUpdateStateTable::requestsAreSteps()
{
    QFETCH(int, from);
    const auto f = SW::SwUpdateStates(from);
    QVERIFY(Table::isAllowed(f, f));
    QVERIFY(Table::isAllowed(f, SW::SWUPDATE_IDLE));
    Runel::StateMachine<SW::SwUpdateStates> machine{ SW::SWUPDATE_INIT };
    Table::allowTransitions(machine);
    for (int t = SW::SWUPDATE_IDLE; t <= SW::SWUPDATE_INIT; ++t) {
        const auto to = SW::SwUpdateStates(t);
        QCOMPARE(machine.isTransitionAllowed(f, to), Table::isAllowed(f, to));
        if (!Table::isRequestAllowed(f, to))
            continue;
        QVERIFY2(Table::isAllowed(f, to), qPrintable(QStringLiteral("%1 -> %2").arg(from).arg(t)));
        QVERIFY(to <= SW::SWUPDATE_REBOOT || to == SW::SWUPDATE_ESP_UPDATE_IN_PROGRESS
                || to == SW::SWUPDATE_MCU_UPDATE_IN_PROGRESS);
        QVERIFY(f <= SW::SWUPDATE_UNPACK_APPLICATION);
    }
}

// A failed or aborted upload ends in IDLE; a new upload or an installation never follows it.
void TestSwUpdateStateTable::failedUploadOnlyEnds()
{
    for (const SW::SwUpdateStates from : { SW::SWUPDATE_UPLOAD_FAILED, SW::SWUPDATE_UPLOAD_ABORTED }) {
        QVERIFY(!Table::isAllowed(from, SW::SWUPDATE_UPLOAD_IN_PROGRESS));
        QVERIFY(!Table::isAllowed(from, SW::SWUPDATE_UPLOAD_COMPLETED));
        QVERIFY(!Table::isRequestAllowed(from, SW::SWUPDATE_UPLOAD_COMPLETED));
        QVERIFY(!Table::acceptsUpload(from));
        QVERIFY(Table::isRequestAllowed(from, SW::SWUPDATE_IDLE));
    }
    // The script never ends an installation by IDLE.
    QVERIFY(!Table::isRequestAllowed(SW::SWUPDATE_UNPACK_ROOTFS, SW::SWUPDATE_IDLE));
}

void TestSwUpdateStateTable::uploadAccepted()
{
    QList<int> accepting;
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_INIT; ++s) {
        if (Table::acceptsUpload(SW::SwUpdateStates(s)))
            accepting << s;
    }
    // UPLOAD_COMPLETED follows IDLE and an upload in progress, or is already the state.
    QCOMPARE(accepting,
             QList<int>({ SW::SWUPDATE_IDLE, SW::SWUPDATE_UPLOAD_IN_PROGRESS, SW::SWUPDATE_UPLOAD_COMPLETED }));
}

QTEST_GUILESS_MAIN(TestSwUpdateStateTable)
#include "tst_swupdatestatetable.moc"
