// Roles with their audit events, automatic logout at start-up, grinder identity and the
// access point, setting the clock through the platform programs and the system set-up
// confirmation.
#include "EventWait.h"
#include "NotificationCenter.h"
#include "SettingsSerializer.h"
#include "SettingsTestSupport.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include "PlatformRunner.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace SettingsTest;
using T = ZyrSqliteTypes;

namespace {

// Given to FakeDeviceInfo by the tests that need a device. missingIdentityIsFilledOnce() expects
// it at the end of the generated name, "QO-Sivra-HMI20240815", as a literal, so a change here has
// to be made there as well.
const QString SerialNo = QStringLiteral("HMI20240815");

} // namespace

// Drives a SettingsSerializer through its public methods and checks what leaves it: signals
// through QSignalSpy, audit events read back from the database file, saved values from the
// settings file, and program calls from a log written by stub scripts. QtTest runs init() and
// cleanup() around each test function and each data row, so rows share no database, log or
// settings file. Tests that count events take events().size() after create() and then look at
// events().mid(before), which keeps start-up and preparation out of the result.
class TstSettingsIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roleEvents_data();
    void roleEvents();
    void autoLogoutAtStart_data();
    void autoLogoutAtStart();
    void pinsAreStoredSilently();

    void grinderNameNamesTheAccessPoint();
    void missingIdentityIsFilledOnce();
    void wifiModeIsOnlyAnnounced();

    void setMachineDate_data();
    void setMachineDate();
    void setMachineTime_data();
    void setMachineTime();
    void clockProgramFailures_data();
    void clockProgramFailures();
    void clockRequestsRunOneAfterTheOther();

    void confirmSystemSetup();

private:
    QList<QPair<int, QString>> events();
    // Counts saves by their log text, within the life of the capture passed in. If that text
    // changes, rows expecting one save fail, but those expecting none still pass, so both places
    // must be changed together.
    int saveCount(const MessageCapture& capture) const
    {
        return capture.lines().count(QStringLiteral("SettingsSerializer::saveSettings() called!"));
    }
    void installLoggingStub(const QString& program, int exitCode, const QString& before = QString());
    QStringList clockCalls() const;
    static int setClock(SettingsSerializer& s, bool bDate, const QString& text);

    // Declared before m_sqlite: members are destroyed in reverse order, so the root outlives the
    // database interface even without cleanup().
    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<SqliteInterface> m_sqlite;
};

void TstSettingsIdentity::init()
{
    // The clock's results travel in signals.
    qRegisterMetaType<SettingsSerializer::ClockResult>();
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
    // Must be written before a SettingsSerializer is constructed: pinsAreStoredSilently() reads
    // 1357 and 2468 back from a new object without calling create().
    QVERIFY(writeDefaultsFile(QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("zqxw")));
    m_sqlite = std::make_unique<SqliteInterface>();
    // Large values keep timed flushing out of a test's short run, so that events reach the file
    // when flushBufferFile() is called.
    m_sqlite->setFlushTiming(3600 * 1000, 3600);
    m_sqlite->create(nullptr);
    // The restart event is filtered out by events(), so an empty list shows that start-up left no
    // other event behind. autoLogoutAtStart() relies on this when it compares the whole list.
    QVERIFY(m_sqlite->flushBufferFile());
    QVERIFY(events().isEmpty());
}

void TstSettingsIdentity::cleanup()
{
    // The interface goes first, while the directory tree it was created in still exists.
    m_sqlite.reset();
    // Objects released with deleteLater() normally wait for an event loop. Delivering their delete
    // events here makes them go before the root is removed and the next test begins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_root.reset();
}

// Events written since the start, without the start-up's own restart event.
QList<QPair<int, QString>> TstSettingsIdentity::events()
{
    // sqlite3 is a separate process and sees what is in the file, not what is still buffered, so
    // the flush has to come first.
    m_sqlite->flushBufferFile();
    // Sorting by event_id gives the order of writing, which the tests compare, for example a
    // logout before the next login.
    const auto r = Runel::PlatformRunner::run(
        QStringLiteral("sqlite3"),
        { QStringLiteral("-json"), m_sqlite->dbFile(),
          QStringLiteral("select event_type_id, context from events where event_type_id <> %1 order by event_id;")
              .arg(int(T::SqliteEventType_SYSTEM_RESTART)) },
        20000);
    QList<QPair<int, QString>> list;
    // For a query without rows, sqlite3 -json prints nothing. Parsing that gives a null document
    // whose array() is empty, so the function returns an empty list.
    const QJsonArray rows = QJsonDocument::fromJson(r.standardOutput).array();
    for (const auto& row : rows)
        list << qMakePair(row[QStringLiteral("event_type_id")].toInt(), row[QStringLiteral("context")].toString());
    return list;
}

// before: shell lines run after the call is logged, before the exit.
void TstSettingsIdentity::installLoggingStub(const QString& program, int exitCode, const QString& before)
{
    // Brackets show where each argument begins and ends.
    const QString log = m_root->file(QStringLiteral("/platform-bin/calls.log"));
    // A call becomes one line, such as "hwclock [--systohc]". Quoting "$@" keeps an argument with
    // blanks inside one pair of brackets, and passing it to printf as data leaves the percent sign
    // of "+%T" alone. arg() fills the lowest remaining number first: program and log take %1 and
    // %2 together, exitCode takes %3 and before takes %4, although %4 stands earlier in the
    // script.
    m_root->installStub(program,
                        QStringLiteral("printf '%s' '%1' >> '%2'\n"
                                       "for a in \"$@\"; do printf ' [%s]' \"$a\" >> '%2'; done\n"
                                       "printf '\\n' >> '%2'\n"
                                       "%4\n"
                                       "exit %3")
                            .arg(program, log)
                            .arg(exitCode)
                            .arg(before));
}

// Asks for a date (bDate) or a time and waits for the result, which never comes inside the
// call; -1: no result, or one too early.
int TstSettingsIdentity::setClock(SettingsSerializer& s, bool bDate, const QString& text)
{
    // The spy is connected before the request, so that a result emitted inside the call is noticed
    // too.
    QSignalSpy spy(&s, bDate ? &SettingsSerializer::machineDateResult : &SettingsSerializer::machineTimeResult);
    if (bDate)
        s.setMachineDate(text);
    else
        s.setMachineTime(text);
    // The order of the checks matters: wait() returns on the next emission, so a result that came
    // too early has to be found before waiting. The size check then refuses a second result that
    // arrived during the wait. At 20 seconds the wait gives up.
    if (!spy.isEmpty() || !spy.wait(20000) || spy.size() != 1)
        return -1;
    return int(qvariant_cast<SettingsSerializer::ClockResult>(spy.first().first()));
}

// Keeps the order of the log but drops other programs, such as the "sync" that
// confirmSystemSetup() waits for, so that call counts cover the clock alone.
QStringList TstSettingsIdentity::clockCalls() const
{
    QStringList calls;
    for (const QString& call : m_root->calls())
        if (call.startsWith(QLatin1String("date")) || call.startsWith(QLatin1String("hwclock")))
            calls << call;
    return calls;
}

// The rule behind the rows: leaving a role writes its logout, entering one writes its login, in
// that order. NoRole has no event of its own, so owner to technician gives two events, owner to
// none gives one, and an unchanged role gives none.
void TstSettingsIdentity::roleEvents_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("eventIds");

    const int none = ZyrGlobals::NoRole, owner = ZyrGlobals::StoreOwner, tech = ZyrGlobals::Technician;
    QTest::newRow("none -> owner") << none << owner << QList<int>{ T::SqliteEventType_OWNER_LOGIN };
    QTest::newRow("none -> technician") << none << tech << QList<int>{ T::SqliteEventType_TECHNICIAN_LOGIN };
    QTest::newRow("owner -> technician") << owner << tech
                                         << QList<int>{ T::SqliteEventType_OWNER_LOGOUT,
                                                        T::SqliteEventType_TECHNICIAN_LOGIN };
    QTest::newRow("technician -> owner") << tech << owner
                                         << QList<int>{ T::SqliteEventType_TECHNICIAN_LOGOUT,
                                                        T::SqliteEventType_OWNER_LOGIN };
    QTest::newRow("owner -> none") << owner << none << QList<int>{ T::SqliteEventType_OWNER_LOGOUT };
    QTest::newRow("technician -> none") << tech << none << QList<int>{ T::SqliteEventType_TECHNICIAN_LOGOUT };
    QTest::newRow("none -> none") << none << none << QList<int>{};
    QTest::newRow("owner -> owner") << owner << owner << QList<int>{};
}

void TstSettingsIdentity::roleEvents()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, eventIds);

    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    // The starting role is set before counting, so its own login event falls below the index
    // "before" and is not taken for a result of the change under test.
    s.setCurrentLoggedInUserRole(ZyrGlobals::UserRole(from));
    const int before = events().size();

    QSignalSpy spy(&s, &SettingsSerializer::currentLoggedInUserRoleChanged);
    s.setCurrentLoggedInUserRole(ZyrGlobals::UserRole(to));
    // Setting the role that is already current must stay silent, both in signals and in events.
    QCOMPARE(spy.count(), from == to ? 0 : 1);
    QCOMPARE(int(s.currentLoggedInUserRole()), to);

    QList<int> written;
    for (const auto& e : events().mid(before)) {
        written << e.first;
        // Role events carry no context text.
        QCOMPARE(e.second, QString());
    }
    QCOMPARE(written, eventIds);
}

// A stored technician is logged out at start-up whatever the flag says, while a stored owner is
// logged out if the flag is on. The login still comes first in the list, because the stored role
// is taken up and then left. The column "saves" counts saves during create(): 1 if the role was
// dropped, 0 if it stayed as stored.
void TstSettingsIdentity::autoLogoutAtStart_data()
{
    QTest::addColumn<int>("storedRole");
    QTest::addColumn<bool>("autoLogout");
    QTest::addColumn<int>("roleAfter");
    QTest::addColumn<QList<int>>("eventIds");
    QTest::addColumn<int>("saves");

    const int none = ZyrGlobals::NoRole, owner = ZyrGlobals::StoreOwner, tech = ZyrGlobals::Technician;
    QTest::newRow("technician, auto-logout on")
        << tech << true << none
        << QList<int>{ T::SqliteEventType_TECHNICIAN_LOGIN, T::SqliteEventType_TECHNICIAN_LOGOUT } << 1;
    QTest::newRow("technician, auto-logout off")
        << tech << false << none
        << QList<int>{ T::SqliteEventType_TECHNICIAN_LOGIN, T::SqliteEventType_TECHNICIAN_LOGOUT } << 1;
    QTest::newRow("owner, auto-logout on")
        << owner << true << none << QList<int>{ T::SqliteEventType_OWNER_LOGIN, T::SqliteEventType_OWNER_LOGOUT } << 1;
    QTest::newRow("owner, auto-logout off: stays")
        << owner << false << owner << QList<int>{ T::SqliteEventType_OWNER_LOGIN } << 0;
    QTest::newRow("nobody") << none << true << none << QList<int>{} << 0;
}

void TstSettingsIdentity::autoLogoutAtStart()
{
    QFETCH(int, storedRole);
    QFETCH(bool, autoLogout);
    QFETCH(int, roleAfter);
    QFETCH(QList<int>, eventIds);
    QFETCH(int, saves);

    {
        // The writer only prepares the settings file. It gets no database interface, so the events
        // checked below come from the second object.
        SettingsSerializer writer;
        // With a name and a password stored, the identity is complete. Otherwise create() would
        // fill the gap from the device data and save, as missingIdentityIsFilledOnce() shows, and
        // that save would upset the count.
        writer.setGrinderName(QStringLiteral("Bar"));
        writer.setWifiApPassword(QStringLiteral("zqxw0815"));
        writer.setUserAutoLogoutEnable(autoLogout);
        writer.setCurrentLoggedInUserRole(ZyrGlobals::UserRole(storedRole));
        QVERIFY(writer.saveSettings());
    }
    FakeDeviceInfo info(SerialNo);
    // Starts after the writer's save and before create(), so just the start-up's own saves are
    // counted.
    MessageCapture capture;
    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, &info, nullptr);

    QCOMPARE(int(s.currentLoggedInUserRole()), roleAfter);
    QCOMPARE(saveCount(capture), saves);
    // The logout must also reach the file, or the role would return at the next start. With one
    // save, the file holds the new role; with none, it still holds the stored one.
    QCOMPARE(readSettingsObject().value(QStringLiteral("userAutoLoginAs")).toInt(), saves ? roleAfter : storedRole);
    QList<int> written;
    // No offset here: create() itself is under test, so its events belong to the result.
    for (const auto& e : events())
        written << e.first;
    QCOMPARE(written, eventIds);
}

void TstSettingsIdentity::pinsAreStoredSilently()
{
    SettingsSerializer s;
    // Read from the defaults file that init() wrote; create() is not needed for this.
    QCOMPARE(s.userPinForOwner(), QStringLiteral("1357"));
    QCOMPARE(s.userPinForTechnician(), QStringLiteral("2468"));
    MessageCapture capture;
    s.setUserPinForOwner(QStringLiteral("4444"));
    s.setUserPinForTechnician(QStringLiteral("5555"));
    QCOMPARE(s.userPinForOwner(), QStringLiteral("4444"));
    QCOMPARE(s.userPinForTechnician(), QStringLiteral("5555"));
    // No log line of any kind is accepted from the setters or getters, so a PIN cannot turn up in
    // the log through them.
    QVERIFY(capture.lines().isEmpty());
    QVERIFY(!QFile::exists(settingsFile())); // setters never save
    // The PINs are not offered to QML.
    QCOMPARE(s.metaObject()->indexOfProperty("userPinForOwner"), -1);
    QCOMPARE(s.metaObject()->indexOfProperty("userPinForTechnician"), -1);
}

void TstSettingsIdentity::grinderNameNamesTheAccessPoint()
{
    FakeWifi wifi;
    SettingsSerializer s;
    s.create(nullptr, nullptr, nullptr, nullptr, nullptr, &wifi);
    // Forgets what create() may have passed to the driver, so that the counts below start at zero.
    wifi.calls.clear();

    QSignalSpy name(&s, &SettingsSerializer::grinderNameChanged);
    QSignalSpy ssid(&s, &SettingsSerializer::wifiApSsidChanged);
    s.setGrinderName(QStringLiteral("Corner Cafe"));
    QCOMPARE(name.count(), 1);
    QCOMPARE(ssid.count(), 1);
    QCOMPARE(s.wifiApSsid(), QStringLiteral("Corner Cafe"));
    // Comparing the whole list also rules out a second call, for instance one for the name and
    // another for the access point.
    QCOMPARE(wifi.calls, QStringList{ QStringLiteral("setApSsid:Corner Cafe") });

    // Repeating the same values, through either setter, must not reach the driver again: the list
    // stays at one entry.
    s.setGrinderName(QStringLiteral("Corner Cafe"));
    s.setWifiApSsid(QStringLiteral("Corner Cafe"));
    QCOMPARE(wifi.calls.size(), 1);

    QSignalSpy pw(&s, &SettingsSerializer::wifiApPasswordChanged);
    // Goes through the property system, as QML does. An undeclared name would just create a
    // dynamic property, and neither the signal nor the driver call would follow.
    s.setProperty("wifiApPassword", QStringLiteral("pass-9876"));
    QCOMPARE(pw.count(), 1);
    QCOMPARE(wifi.calls.last(), QStringLiteral("setApPassword:pass-9876"));

    // Without a driver the values are still kept and saved.
    SettingsSerializer alone;
    alone.setGrinderName(QStringLiteral("Solo"));
    QCOMPARE(alone.wifiApSsid(), QStringLiteral("Solo"));
    QVERIFY(alone.saveSettings());
    QCOMPARE(readSettingsObject().value(QStringLiteral("wifiApSsid")).toString(), QStringLiteral("Solo"));
}

void TstSettingsIdentity::missingIdentityIsFilledOnce()
{
    {
        SettingsSerializer writer;
        // Leaves the name unset and the password set, so the start-up has one thing to fill and
        // one to leave alone.
        writer.setWifiApPassword(QStringLiteral("keep-this-one"));
        QVERIFY(writer.saveSettings());
    }
    FakeDeviceInfo info(SerialNo);
    MessageCapture capture;
    SettingsSerializer s;
    s.create(nullptr, nullptr, nullptr, nullptr, &info, nullptr);
    // The generated name is a fixed prefix followed by the serial number, and it becomes the name
    // of the access point too.
    QCOMPARE(s.grinderName(), QStringLiteral("QO-Sivra-HMI20240815"));
    QCOMPARE(s.wifiApSsid(), QStringLiteral("QO-Sivra-HMI20240815"));
    QCOMPARE(s.wifiApPassword(), QStringLiteral("keep-this-one"));
    // Name and access point are filled together and stored with a single save.
    QCOMPARE(saveCount(capture), 1);
    QCOMPARE(readSettingsObject().value(QStringLiteral("grinderName")).toString(),
             QStringLiteral("QO-Sivra-HMI20240815"));

    // Nothing is missing any more: nothing is filled, nothing saved.
    QVERIFY(!s.updateStandardGrinderData());
    // Without create() there is no device data to build a name from, so the call returns false.
    // The settings file already holds a name by now; the empty one here shows that constructing
    // the object does not load it.
    SettingsSerializer withoutCollector;
    QVERIFY(!withoutCollector.updateStandardGrinderData());
    QCOMPARE(withoutCollector.grinderName(), QString());
}

void TstSettingsIdentity::wifiModeIsOnlyAnnounced()
{
    FakeWifi wifi;
    SettingsSerializer s;
    s.create(nullptr, nullptr, nullptr, nullptr, nullptr, &wifi);
    wifi.calls.clear();
    // The mode travels as a signal argument, and QSignalSpy needs its type registered to record
    // it.
    qRegisterMetaType<ZyrGlobals::WifiMode>();
    QSignalSpy spy(&s, &SettingsSerializer::wifiModeChanged);
    s.setWifiMode(ZyrGlobals::MODE_AP);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ZyrGlobals::WifiMode>(), ZyrGlobals::MODE_AP);
    QVERIFY(s.property("wifiEnabled").toBool());
    // Setting the mode emits the signal and updates wifiEnabled, but the driver hears nothing
    // until applyWifiSettingsToDriver() is called, which sends the settings in one call.
    QVERIFY(wifi.calls.isEmpty());

    s.applyWifiSettingsToDriver();
    QCOMPARE(wifi.calls, QStringList{ QStringLiteral("setConfig:1,,,192.168.4.1,,,true,,,,") });
}

// The form is strict, four digits, two and two, and the day must exist: 2024-02-29 passes while
// 2023-02-29 has the right form and fails. The "line end" row is there because "$" in a regular
// expression also matches before a final line break, so a pattern ending in it would let that text
// through.
void TstSettingsIdentity::setMachineDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("leap day") << "2024-02-29" << true;
    QTest::newRow("new year") << "2031-01-01" << true;
    QTest::newRow("no leap day") << "2023-02-29" << false;
    QTest::newRow("month 13") << "2024-13-01" << false;
    QTest::newRow("not zero-padded") << "2024-2-3" << false;
    QTest::newRow("day first") << "03.02.2024" << false;
    QTest::newRow("command appended") << "2024-02-03; reboot" << false;
    QTest::newRow("option injected") << "--set=2024-02-03" << false;
    QTest::newRow("line end") << "2024-02-03\n" << false;
    QTest::newRow("empty") << "" << false;
}

void TstSettingsIdentity::setMachineDate()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // Both stubs exit with 0, so the outcome depends on the text alone and no real clock program
    // is needed.
    installLoggingStub(QStringLiteral("date"), 0);
    installLoggingStub(QStringLiteral("hwclock"), 0);

    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    const int before = events().size();
    MessageCapture capture;
    QCOMPARE(setClock(s, true, text),
             int(accepted ? SettingsSerializer::CLOCK_SET : SettingsSerializer::CLOCK_NOT_SET));

    const QStringList calls = clockCalls();
    const auto written = events().mid(before);
    if (accepted) {
        QCOMPARE(calls.size(), 2);
        // The date goes out as one argument together with a time of day, because `date -s` with a
        // bare date would set the clock to midnight. For 2024-02-29 the line may read "date [-s]
        // [2024-02-29 14:05:09]"; the time varies, hence the pattern.
        const QRegularExpression dateCall(QRegularExpression::anchoredPattern(
            QStringLiteral("date \\[-s\\] \\[%1 [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\]").arg(text)));
        QVERIFY2(dateCall.match(calls.at(0)).hasMatch(), qPrintable(calls.at(0)));
        // Comes second, since hwclock copies the system clock, which must already be right.
        QCOMPARE(calls.at(1), QStringLiteral("hwclock [--systohc]"));
        QVERIFY(!capture.contains("zyr.settings", QStringLiteral("Failed to change date time")));
    } else {
        // Refused text must not start a program at all, not even hwclock.
        QVERIFY2(calls.isEmpty(), qPrintable(calls.join(QLatin1Char('\n'))));
        QVERIFY(capture.contains("zyr.settings",
                                 QStringLiteral("SettingsSerializer::setMachineDate() Failed to change date time")));
    }
    // Set or refused, the attempt is recorded once.
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.at(0).first, int(T::SqliteEventType_CHANGE_DATE));
    // The old date is written day first, the requested text exactly as given, even if refused:
    // "from 05.03.2024 to 2024-13-01". Escaping is needed because rows contain dots and a line
    // break.
    const QRegularExpression context(QRegularExpression::anchoredPattern(
        QStringLiteral("from [0-3][0-9]\\.[01][0-9]\\.[0-9]{4} to %1").arg(QRegularExpression::escape(text))));
    QVERIFY2(context.match(written.at(0).second).hasMatch(), qPrintable(written.at(0).second));
}

// Unlike dates, times may have one-digit parts: 7:5 is accepted. Hours end at 23 and minutes at
// 59, and seconds, signs, blanks or a third digit are refused.
void TstSettingsIdentity::setMachineTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("7:5") << "7:5" << true;
    QTest::newRow("23:59") << "23:59" << true;
    QTest::newRow("00:00") << "00:00" << true;
    QTest::newRow("25:61") << "25:61" << false;
    QTest::newRow("24:00") << "24:00" << false;
    QTest::newRow("12:60") << "12:60" << false;
    QTest::newRow("seconds") << "7:5:3" << false;
    QTest::newRow("three digits") << "007:05" << false;
    QTest::newRow("blank") << "7: 5" << false;
    QTest::newRow("negative") << "-1:30" << false;
    // Full-width digits count as digits in Unicode, so a test such as QChar::isDigit() would
    // accept them; only ASCII digits are valid here.
    QTest::newRow("other digits") << QString::fromUtf8("１２:30") << false;
    QTest::newRow("command") << "7:5;reboot" << false;
}

void TstSettingsIdentity::setMachineTime()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    installLoggingStub(QStringLiteral("date"), 0);
    installLoggingStub(QStringLiteral("hwclock"), 0);

    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    const int before = events().size();
    MessageCapture capture;
    QCOMPARE(setClock(s, false, text),
             int(accepted ? SettingsSerializer::CLOCK_SET : SettingsSerializer::CLOCK_NOT_SET));

    const QStringList calls = clockCalls();
    const auto written = events().mid(before);
    if (accepted) {
        // The text is handed on unchanged, 7:5 and not 07:05. The "%T" survives arg(), which
        // replaces a percent sign only where a number follows.
        QCOMPARE(
            calls,
            (QStringList{ QStringLiteral("date [+%T] [-s] [%1]").arg(text), QStringLiteral("hwclock [--systohc]") }));
    } else {
        QVERIFY2(calls.isEmpty(), qPrintable(calls.join(QLatin1Char('\n'))));
        QVERIFY(capture.contains("zyr.settings",
                                 QStringLiteral("SettingsSerializer::setMachineTime() Failed to change date time")));
    }
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.at(0).first, int(T::SqliteEventType_CHANGE_TIME));
    // The old time is zero-padded and the requested one is not touched, as in "from 09:07 to 7:5".
    const QRegularExpression context(QRegularExpression::anchoredPattern(
        QStringLiteral("from [0-2][0-9]:[0-5][0-9] to %1").arg(QRegularExpression::escape(text))));
    QVERIFY2(context.match(written.at(0).second).hasMatch(), qPrintable(written.at(0).second));
}

// The column "calls" is the number of programs started for one request. If date fails, hwclock is
// not started, which leaves 1; if hwclock fails, both have run, which makes 2. The event is
// written in both cases.
void TstSettingsIdentity::clockProgramFailures_data()
{
    QTest::addColumn<bool>("dateFails");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("eventsWritten");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("critical");
    QTest::newRow("date fails: clock unchanged, event written")
        << true << 1 << 1 << int(SettingsSerializer::CLOCK_NOT_SET) << QStringLiteral("Failed to change date time");
    // The clock is set all the same: no claim that it was not set.
    QTest::newRow("hwclock fails: clock set, event written")
        << false << 2 << 1 << int(SettingsSerializer::CLOCK_SET_HWCLOCK_NOT_WRITTEN)
        << QStringLiteral("Hardware clock not written");
}

void TstSettingsIdentity::clockProgramFailures()
{
    QFETCH(bool, dateFails);
    QFETCH(int, calls);
    QFETCH(int, eventsWritten);
    QFETCH(int, result);
    QFETCH(QString, critical);
    installLoggingStub(QStringLiteral("date"), dateFails ? 1 : 0);
    // The opposite exit code of the date stub, so exactly one of the two programs fails in a row.
    installLoggingStub(QStringLiteral("hwclock"), dateFails ? 0 : 1);

    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    const int before = events().size();
    {
        // The block ends this capture before the second request, so a message from the time
        // request cannot satisfy the check for the date request.
        MessageCapture capture;
        QCOMPARE(setClock(s, false, QStringLiteral("10:30")), result);
        QVERIFY(capture.contains("zyr.settings", QStringLiteral("SettingsSerializer::setMachineTime() ") + critical));
        // Checked in both directions: the message must appear if date failed and must be absent if
        // just the hardware clock was missed.
        QCOMPARE(capture.contains("zyr.settings", QStringLiteral("Failed to change date time")), dateFails);
    }
    QCOMPARE(clockCalls().size(), calls);
    QCOMPARE(events().mid(before).size(), eventsWritten);

    {
        MessageCapture capture;
        QCOMPARE(setClock(s, true, QStringLiteral("2030-06-15")), result);
        QVERIFY(capture.contains("zyr.settings", QStringLiteral("SettingsSerializer::setMachineDate() ") + critical));
    }
    // The log and the database keep growing over both requests, so the totals double: 2 calls if
    // date fails, 4 if hwclock fails.
    QCOMPARE(clockCalls().size(), 2 * calls);
    QCOMPARE(events().mid(before).size(), 2 * eventsWritten);
}

// A date and a time asked for at once (the welcome pages move on without waiting) are set one
// after the other, in that order: run side by side, the date's `date -s` with the time of day
// it read would undo the new time. Each gets its own result and event.
void TstSettingsIdentity::clockRequestsRunOneAfterTheOther()
{
    // The stub logs its call and then sleeps. A time request started alongside would log its own
    // date line during that pause, ahead of the first hwclock line, and the order checked below
    // would break.
    installLoggingStub(QStringLiteral("date"), 0, QStringLiteral("sleep 0.3"));
    installLoggingStub(QStringLiteral("hwclock"), 0);

    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    const int before = events().size();
    QSignalSpy dates(&s, &SettingsSerializer::machineDateResult);
    QSignalSpy times(&s, &SettingsSerializer::machineTimeResult);
    s.setMachineDate(QStringLiteral("2030-06-15"));
    s.setMachineTime(QStringLiteral("7:5"));
    // Waits for both results in one condition, since waiting on one spy would say nothing about
    // the other.
    ZYR_TRY_VERIFY2(dates.size() == 1 && times.size() == 1, 20000, clockCalls().join(QLatin1Char('\n')));

    QCOMPARE(qvariant_cast<SettingsSerializer::ClockResult>(dates.first().first()), SettingsSerializer::CLOCK_SET);
    QCOMPARE(qvariant_cast<SettingsSerializer::ClockResult>(times.first().first()), SettingsSerializer::CLOCK_SET);
    const QStringList calls = clockCalls();
    // Two requests with two programs each.
    QCOMPARE(calls.size(), 4);
    // Only the beginning is compared, because the time of day after the date varies.
    QVERIFY2(calls.at(0).startsWith(QLatin1String("date [-s] [2030-06-15 ")), qPrintable(calls.at(0)));
    QCOMPARE(calls.mid(1),
             (QStringList{ QStringLiteral("hwclock [--systohc]"), QStringLiteral("date [+%T] [-s] [7:5]"),
                           QStringLiteral("hwclock [--systohc]") }));
    const auto written = events().mid(before);
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(0).first, int(T::SqliteEventType_CHANGE_DATE));
    QCOMPARE(written.at(1).first, int(T::SqliteEventType_CHANGE_TIME));
}

void TstSettingsIdentity::confirmSystemSetup()
{
    SettingsSerializer s;
    s.create(nullptr, m_sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    const int before = events().size();
    QSignalSpy spy(&s, &SettingsSerializer::systemSetupDoneChanged);
    // Calling by name works only for a slot or invokable method, which is also what QML needs;
    // otherwise invokeMethod() returns false.
    QVERIFY(QMetaObject::invokeMethod(&s, "confirmSystemSetup"));

    QCOMPARE(spy.count(), 1);
    QVERIFY(s.isSystemSetupDone());
    // Confirming writes the settings file at once, unlike the plain setters, which leave saving to
    // the caller.
    QCOMPARE(readSettingsObject().value(QStringLiteral("systemSetupDone")).toBool(), true);
    QCOMPARE(events().mid(before),
             (QList<QPair<int, QString>>{ qMakePair(int(T::SqliteEventType_SYSTEM_SETUP_CONFIRMED), QString()) }));
    // "sync" runs beside the GUI thread: its call is logged a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(m_root->calls().contains(QStringLiteral("sync")), 10000);
}

// Creates a QCoreApplication: the waits and posted deletes need its event handling, but the test
// runs without a display.
QTEST_GUILESS_MAIN(TstSettingsIdentity)
#include "tst_settingsidentity.moc"
