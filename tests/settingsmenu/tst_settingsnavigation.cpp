// Navigation of the settings menu: the transition table, history, back, back to the main
// page, saved list positions, the rights gate and the lifetime of the rows.
#include "SettingsMenuFixture.h"

#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

// Drives a settings menu state machine from a fixture and checks which page changes it accepts and
// what they leave behind in the history, saved list positions, signals and rows. init() builds a
// new fixture for each test function and data row, and cleanup() drops it, so role, history and
// settings do not carry over. Most tests set a role, go to a page with walkTo(), attach signal
// spies and then make the one call under test; spies made earlier would count the walk too. A
// refusal can come from the transition table or from the rights gate, and the two are told apart
// by their warning text. The metatype declaration lets a user role travel through the data
// columns.
Q_DECLARE_METATYPE(ZyrGlobals::UserRole)

class TstSettingsNavigation : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsMenuFixture> m_fx;

    // Walks down to a page as a user would, one row at a time.
    bool walkTo(S::SettingsState target)
    {
        // On the main page the call is left out, so the history and the saved positions of a new
        // fixture survive the walk. From another page the walk starts with a history that holds
        // just the page left.
        if (m_fx->menu.settingsState() != S::SETTING_MAIN)
            m_fx->menu.backToMainMenu();
        // A step the menu refuses ends the walk at once and leaves the menu on the last page
        // reached. The role must therefore be set before the walk, and it must have the rights for
        // the pages on the way.
        for (S::SettingsState step : pathTo(target)) {
            if (!m_fx->menu.navigateToMenu(step))
                return false;
        }
        // An empty path runs no step, so success is judged by the page reached and not by the loop
        // having finished.
        return m_fx->menu.settingsState() == target;
    }

private slots:
    void init()
    {
        // Qt Test calls init() before each data row as well, so a row may change the role or log
        // out without touching the next one.
        m_fx = std::make_unique<SettingsMenuFixture>();
        // A check that fails in init() makes Qt Test skip the test function, so no test runs on a
        // database folder that could not be made.
        QVERIFY(m_fx->db.root.isValid());
    }

    void cleanup() { m_fx.reset(); }

    void transitionKeysFollowTheTree()
    {
        QSet<int> expected;
        // Packs a pair of pages into one number in the form the table uses for its keys: from 3 to
        // 12 gives 312. The pairs stay distinct as long as page numbers are below 100.
        auto allow = [&expected](int from, int to) { expected.insert(from * 100 + to); };
        // A page may always be entered again and may always go to the main page. For the main page
        // both calls give the same key, which the set stores once. SETTING_INVALID ends the loop
        // and gets no key.
        for (int state = 0; state < S::SETTING_INVALID; ++state) {
            allow(state, state);
            allow(state, S::SETTING_MAIN);
        }
        // A tree edge counts in both directions, down to the child and back up to the parent.
        for (const auto& edge : treeEdges()) {
            allow(edge.first, edge.second);
            allow(edge.second, edge.first);
        }
        // These shortcuts run one way, from the service page to the motor tests. The loop relies
        // on the test pages having consecutive numbers in the enum, so a page inserted between the
        // two ends is expected here as well.
        for (int state = S::SETTING_SERVICE_MOTOR_TEST_PDU; state <= S::SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION;
             ++state)
            allow(S::SETTING_SERVICE, state);
        // The opposite case: this range adds the way out to the service page and no direct way in.
        for (int state = S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED;
             state <= S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME; ++state)
            allow(state, S::SETTING_SERVICE);

        const QList<int> keys = m_fx->menu.transitions().keys();
        QCOMPARE(QSet<int>(keys.begin(), keys.end()), expected);
        // The expected set is derived from the tree, so a new page could change both sides alike
        // and still match. The fixed count fails then, and has to be raised on purpose.
        QCOMPARE(keys.size(), 218);
    }

    void startsOnTheMainPage()
    {
        SettingsStatemachine& menu = m_fx->menu;
        QCOMPARE(menu.settingsState(), S::SETTING_MAIN);
        QCOMPARE(m_fx->factory()->menuTitle(), QStringLiteral("Settings"));
        QVERIFY(!m_fx->factory()->isNavAvailable());
        // A new menu starts with a filled history, eleven entries against ten list positions, so
        // the first back() finds something to take.
        QCOMPARE(menu.history(), States(11, S::SETTING_MAIN));
        QCOMPARE(menu.listPositions(), QVector<double>(10, 0.0));

        // Back from there enters the main page again.
        QSignalSpy previous(&menu, &S::navigatedPrevious);
        QSignalSpy recover(&menu, &S::popNextRecoverActionStep);
        QSignalSpy changed(&menu, &S::settingsStateChanged);
        // The entry taken is the main page, and main to main is a legal transition. The history
        // shrinks from 11 to 10 because back() does not push the page it leaves, and the change
        // signal comes although the state stays the same.
        menu.back();
        QCOMPARE(menu.settingsState(), S::SETTING_MAIN);
        QCOMPARE(menu.history().size(), 10);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(previous.count(), 1);
        QCOMPARE(recover.count(), 1);
    }

    void transitions_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("role");
        QTest::addColumn<S::SettingsState>("from");
        QTest::addColumn<S::SettingsState>("to");
        QTest::addColumn<bool>("accepted");

        // All rows use the technician, so that the outcome depends on the transition table and not
        // on missing rights.
        const auto T = ZyrGlobals::Technician;
        QTest::newRow("the page itself again") << T << S::SETTING_SYSTEM << S::SETTING_SYSTEM << true;
        QTest::newRow("child") << T << S::SETTING_SYSTEM << S::SETTING_SYSTEM_WIFI_SETTING << true;
        QTest::newRow("parent") << T << S::SETTING_SYSTEM_WIFI_SETTING << S::SETTING_SYSTEM << true;
        QTest::newRow("main from deep") << T << S::SETTING_SYSTEM_WIFI_SETTING_IP << S::SETTING_MAIN << true;
        // Top pages are not linked to one another; the way across leads through the main page.
        QTest::newRow("sibling branch") << T << S::SETTING_SERVICE << S::SETTING_SYSTEM << false;
        QTest::newRow("grandchild") << T << S::SETTING_SYSTEM << S::SETTING_SYSTEM_WIFI_SETTING_IP << false;
        // This pair and the next pin the one-way shortcut: the service page may jump to the AGSA
        // test, while the return is refused because no tree edge joins the two.
        QTest::newRow("service to AGSA test") << T << S::SETTING_SERVICE << S::SETTING_SERVICE_MOTOR_TEST_AGSA << true;
        QTest::newRow("AGSA test not back to service")
            << T << S::SETTING_SERVICE_MOTOR_TEST_AGSA << S::SETTING_SERVICE << false;
        QTest::newRow("MCU page to service")
            << T << S::SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME << S::SETTING_SERVICE << true;
        // The PDU test is reachable by the shortcut from the service page, but it is not a child
        // of the motor test page.
        QTest::newRow("PDU motor test") << T << S::SETTING_SERVICE_MOTOR_TEST << S::SETTING_SERVICE_MOTOR_TEST_PDU
                                        << false;
        QTest::newRow("PDU tutorial") << T << S::SETTING_INFO << S::SETTING_INFO_PDU_TUTORIAL << false;
        // The table has no key with SETTING_INVALID in it, so this takes the same refusal as a
        // wrong branch.
        QTest::newRow("invalid") << T << S::SETTING_INFO << S::SETTING_INVALID << false;
        QTest::newRow("change PIN below user management") << T << S::SETTING_USER << S::SETTING_USER_CPC << true;
    }

    void transitions()
    {
        QFETCH(ZyrGlobals::UserRole, role);
        QFETCH(S::SettingsState, from);
        QFETCH(S::SettingsState, to);
        QFETCH(bool, accepted);

        m_fx->setRole(role);
        QVERIFY(walkTo(from));
        const States history = m_fx->menu.history();
        // The old pointers are kept for comparison and not used to reach the rows. Rows of a
        // replaced page live on until the event loop runs, so a new row cannot get the address of
        // an old one and the check at the end is reliable.
        const QList<SettingsMenu*> rows = m_fx->rows();
        QSignalSpy changed(&m_fx->menu, &S::settingsStateChanged);
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Illegal state transition from")));

        QCOMPARE(m_fx->menu.navigateToMenu(to), accepted);
        QCOMPARE(m_fx->menu.settingsState(), accepted ? to : from);
        QCOMPARE(changed.count(), accepted ? 1 : 0);
        // An accepted step appends the page that was left, also when source and target are the
        // same: from System to System adds one more System entry. A refused step must leave the
        // history as it was.
        States pushed = history;
        if (accepted)
            pushed.append(from);
        QCOMPARE(m_fx->menu.history(), pushed);
        // An accepted list page is built anew, also when it is the page itself.
        if (accepted && to != S::SETTING_MAIN && !rows.isEmpty())
            QVERIFY(m_fx->rows().first() != rows.first());
    }

    void backToMainMenuKeepsOnlyThePageLeft()
    {
        m_fx->setRole(ZyrGlobals::StoreOwner);
        QVERIFY(walkTo(S::SETTING_USER_STORE));
        // A position other than zero is stored first, so that the 0.0 read after the return shows
        // that it was dropped.
        m_fx->menu.saveMenuPosition(96.0);
        QSignalSpy previous(&m_fx->menu, &S::navigatedPrevious);
        QSignalSpy recover(&m_fx->menu, &S::popNextRecoverActionStep);

        m_fx->menu.backToMainMenu();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_MAIN);
        // The starting entries and the steps of the walk are all gone; what remains is the page
        // that was open at the call. backToMainMenu() reports through the recover signal and
        // leaves navigatedPrevious alone, unlike back(), which sends both.
        QCOMPARE(m_fx->menu.history(), States({ S::SETTING_USER_STORE }));
        QVERIFY(m_fx->menu.listPositions().isEmpty());
        QCOMPARE(m_fx->menu.savedMenuPostion(), 0.0);
        QCOMPARE(recover.count(), 1);
        QCOMPARE(previous.count(), 0);

        // Back to that page is no tree edge: refused, but the entry goes and both signals come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Illegal state transition from")));
        m_fx->menu.back();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_MAIN);
        QVERIFY(m_fx->menu.history().isEmpty());
        QCOMPARE(previous.count(), 1);
        QCOMPARE(recover.count(), 2);

        // With an empty history neither does anything.
        QSignalSpy changed(&m_fx->menu, &S::settingsStateChanged);
        m_fx->menu.back();
        m_fx->menu.backToMainMenu();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(previous.count(), 1);
        QCOMPARE(recover.count(), 2);
    }

    void backFollowsTheHistoryAndListPositions()
    {
        m_fx->setRole(ZyrGlobals::StoreOwner);
        QVERIFY(walkTo(S::SETTING_CUSTOMIZE));
        // Positions are saved on the page before it is left, and back() must hand them out in
        // reverse: 192 for Customize, 96 for Temperature, then 96 and 192 on the way up. The
        // threshold page saves none, and the main page ends at its initial 0.0.
        m_fx->menu.saveMenuPosition(192.0);
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_CUSTOMIZE_TEMP));
        m_fx->menu.saveMenuPosition(96.0);
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_CUSTOMIZE_TEMP_THRESH));

        m_fx->menu.back();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_CUSTOMIZE_TEMP);
        QCOMPARE(m_fx->menu.savedMenuPostion(), 96.0);
        m_fx->menu.back();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_CUSTOMIZE);
        QCOMPARE(m_fx->menu.savedMenuPostion(), 192.0);
        m_fx->menu.back();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_MAIN);
        QCOMPARE(m_fx->menu.savedMenuPostion(), 0.0);
    }

    void mainModeChangeReturnsToTheMainPage()
    {
        QVERIFY(walkTo(S::SETTING_INFO_MACHINE_INFO));
        QSignalSpy recover(&m_fx->menu, &S::popNextRecoverActionStep);
        // A change of the main state has the same effect as backToMainMenu(): one history entry
        // and one recover signal.
        m_fx->menu.processMainstateChanged();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_MAIN);
        QCOMPARE(m_fx->menu.history(), States({ S::SETTING_INFO_MACHINE_INFO }));
        QCOMPARE(recover.count(), 1);
    }

    // Every row that opens a page is enabled exactly when the menu lets that role in.
    void rowsAndGateAgree_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("role");
        QTest::newRow("nobody") << ZyrGlobals::NoRole;
        QTest::newRow("store owner") << ZyrGlobals::StoreOwner;
        QTest::newRow("technician") << ZyrGlobals::Technician;
    }

    void rowsAndGateAgree()
    {
        QFETCH(ZyrGlobals::UserRole, role);
        m_fx->setRole(role);

        // Breadth-first search over the pages, starting from the five top pages, which have to
        // open for all three roles. Pages found through an accepted link join the end of the list.
        States open = { S::SETTING_SERVICE, S::SETTING_SYSTEM, S::SETTING_CUSTOMIZE, S::SETTING_USER, S::SETTING_INFO };
        QSet<int> seen;
        int checkedRows = 0;
        while (!open.isEmpty()) {
            const S::SettingsState page = open.takeFirst();
            if (seen.contains(page))
                continue;
            seen.insert(page);
            m_fx->menu.backToMainMenu();
            QVERIFY2(walkTo(page), qPrintable(QStringLiteral("page %1").arg(page)));

            // The links are copied as plain values because each navigation below replaces the rows
            // they were read from.
            QList<QPair<int, bool>> links;
            for (SettingsMenu* row : m_fx->rows()) {
                // Rows without a target page and action rows open nothing, so there is no gate
                // decision to compare. userRightsObtained() is read alone, since menuChoosable()
                // can be off for reasons other than the role, such as a switch on the same page.
                if (row->linkedSettingsState() != S::SETTING_INVALID && row->menuType() != M::ENTRYTYPE_ACTION)
                    links.append({ row->linkedSettingsState(), row->userRightsObtained() });
            }
            for (const auto& link : links) {
                // The previous link may have opened another page, so each link starts from its own
                // page again.
                QVERIFY(walkTo(page));
                const bool entered = m_fx->menu.navigateToMenu(S::SettingsState(link.first));
                QVERIFY2(entered == link.second, qPrintable(QStringLiteral("%1 -> %2").arg(page).arg(link.first)));
                ++checkedRows;
                if (entered)
                    open.append(S::SettingsState(link.first));
            }
        }
        // Keeps the test from passing with next to nothing compared, for instance if the pages
        // came up without rows.
        QVERIFY(checkedRows >= 20);
    }

    void gateRefusesWithoutRights_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("role");
        QTest::addColumn<S::SettingsState>("page");
        QTest::addColumn<bool>("accepted");
        const auto N = ZyrGlobals::NoRole;
        const auto O = ZyrGlobals::StoreOwner;
        const auto T = ZyrGlobals::Technician;
        QTest::newRow("nobody: disc usage") << N << S::SETTING_SERVICE_DISC_USAGE_TIME << true;
        QTest::newRow("nobody: calibration") << N << S::SETTING_SERVICE_DISC_CALIB << false;
        QTest::newRow("nobody: date") << N << S::SETTING_SYSTEM_DATE << false;
        // The password and the IP page share one parent, yet nobody may open just the second:
        // rights belong to the page, not to the branch.
        QTest::newRow("nobody: Wi-Fi password") << N << S::SETTING_SYSTEM_WIFI_SETTING_PW << false;
        QTest::newRow("nobody: IP") << N << S::SETTING_SYSTEM_WIFI_SETTING_IP << true;
        QTest::newRow("nobody: change PIN") << N << S::SETTING_USER_CPC << false;
        QTest::newRow("nobody: statistics") << N << S::SETTING_INFO_STATISTICS << false;
        QTest::newRow("nobody: brightness") << N << S::SETTING_CUSTOMIZE_BRIGHTNESS << true;
        QTest::newRow("owner: system setup") << O << S::SETTING_SERVICE_SYSTEM_SETUP << false;
        QTest::newRow("owner: factory reset") << O << S::SETTING_SYSTEM_FACTORY_RESET << true;
        QTest::newRow("owner: MCU speed") << O << S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED << false;
        QTest::newRow("technician: system setup") << T << S::SETTING_SERVICE_SYSTEM_SETUP << true;
        QTest::newRow("technician: MCU speed") << T << S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED << true;
    }

    void gateRefusesWithoutRights()
    {
        QFETCH(ZyrGlobals::UserRole, role);
        QFETCH(S::SettingsState, page);
        QFETCH(bool, accepted);

        // The way there is walked as technician; the last step as the role under test.
        m_fx->setRole(ZyrGlobals::Technician);
        const States path = pathTo(page);
        // Stops one step short of the target. For System, Wifi, Password it enters the first two
        // and leaves the third to the role under test.
        for (int i = 0; i + 1 < path.size(); ++i)
            QVERIFY(m_fx->menu.navigateToMenu(path.at(i)));
        m_fx->setRole(role);
        const States history = m_fx->menu.history();
        QSignalSpy changed(&m_fx->menu, &S::settingsStateChanged);
        // The text differs from the one for an illegal transition, which proves that the gate
        // refused and not the table. An expected message that fails to come also fails the test.
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("setSettingsState\\(\\) refused")));
        QCOMPARE(m_fx->menu.navigateToMenu(page), accepted);
        QCOMPARE(changed.count(), accepted ? 1 : 0);
        if (!accepted)
            QCOMPARE(m_fx->menu.history(), history);
    }

    void backAndRecoverPassTheGate()
    {
        m_fx->setRole(ZyrGlobals::StoreOwner);
        QVERIFY(walkTo(S::SETTING_SYSTEM_TEMP_UNIT));
        m_fx->setRole(ZyrGlobals::NoRole);
        m_fx->menu.back();
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_SYSTEM);

        // The lost-clock recover action opens the date page for anybody.
        QVERIFY(m_fx->menu.setSettingsState(S::SETTING_SYSTEM_TIME, false, S::RightsCheck::Waived));
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_SYSTEM_TIME);
    }

    void logoutLeavesOnlyPagesThatNeedARole_data()
    {
        QTest::addColumn<S::SettingsState>("page");
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("greyRow"); // a row of the page that now needs a role
        QTest::newRow("password page") << S::SETTING_SYSTEM_WIFI_SETTING_PW << true << QString();
        QTest::newRow("statistics") << S::SETTING_INFO_STATISTICS << true << QString();
        QTest::newRow("user management") << S::SETTING_USER << false << QStringLiteral("Change Pin Code");
        QTest::newRow("wifi page") << S::SETTING_SYSTEM_WIFI_SETTING << false << QStringLiteral("Password");
        // Nobody could open the logout page from its grey row, but whoever is on it at logout
        // stays there.
        QTest::newRow("logout page") << S::SETTING_USER_LOGOUT << false << QString();
    }

    void logoutLeavesOnlyPagesThatNeedARole()
    {
        QFETCH(S::SettingsState, page);
        QFETCH(bool, left);
        QFETCH(QString, greyRow);
        m_fx->setRole(ZyrGlobals::StoreOwner);
        QVERIFY(walkTo(page));
        const States history = m_fx->menu.history();
        QSignalSpy recover(&m_fx->menu, &S::popNextRecoverActionStep);
        // The menu has to judge the open page again for the lost role: a page closed to nobody
        // gives way to the main page, others stay with their history and with rows that show the
        // new rights.
        m_fx->menu.logout();
        QCOMPARE(m_fx->settings.currentLoggedInUserRole(), ZyrGlobals::NoRole);
        QCOMPARE(m_fx->menu.settingsState(), left ? S::SETTING_MAIN : page);
        QCOMPARE(recover.count(), left ? 1 : 0);
        if (!left)
            QCOMPARE(m_fx->menu.history(), history);
        if (!greyRow.isEmpty()) {
            QVERIFY(m_fx->row(greyRow));
            QVERIFY(!m_fx->row(greyRow)->userRightsObtained());
        }
        // The way back stays open: the logout page returns to User Management.
        if (page == S::SETTING_USER_LOGOUT) {
            m_fx->menu.back();
            QCOMPARE(m_fx->menu.settingsState(), S::SETTING_USER);
        }

        // Nobody logged in: logout does nothing at all.
        const QByteArray file = m_fx->settingsFile();
        QSignalSpy changed(&m_fx->menu, &S::settingsStateChanged);
        m_fx->menu.logout();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_fx->settingsFile(), file);
    }

    void rowsOutliveTheirPageUntilTheEventLoop()
    {
        m_fx->setRole(ZyrGlobals::StoreOwner);
        QVERIFY(walkTo(S::SETTING_CUSTOMIZE_TEMP));
        // A QPointer turns null when its object is deleted, which makes the lifetime of the row
        // visible without touching freed memory.
        QPointer<SettingsMenu> tapped = m_fx->row(QStringLiteral("Temp. Warning"));
        QVERIFY(tapped);
        QSignalSpy listChanged(m_fx->factory(), &SettingsMenuContentFactory::qlpMenuListChanged);

        // The delegate flips its switch and calls the handler, which rebuilds the page under it.
        tapped->setToggleSwitchValue(false);
        m_fx->menu.menuToggleSwitchChangeHandler(tapped->toggleSwitchType(), tapped->toggleSwitchValue());
        QCOMPARE(listChanged.count(), 1);
        // Must be checked before events are processed: the row has left the list but still exists,
        // because the caller may go on using it after the handler returns.
        QVERIFY(tapped);
        QVERIFY(!m_fx->rows().contains(tapped.data()));
        // The rebuilt page already reflects the switch: with the warning off its threshold cannot
        // be chosen.
        QVERIFY(!m_fx->row(QStringLiteral("Warning Thold."))->menuChoosable());
        // Waits while running the event loop, which is where the deferred deletion takes place.
        QTRY_VERIFY(tapped.isNull());
    }
};

// A core application without a GUI is enough, since it still brings the event processing that the
// row lifetime test waits for.
QTEST_GUILESS_MAIN(TstSettingsNavigation)
#include "tst_settingsnavigation.moc"
