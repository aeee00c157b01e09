/*
 * Gives settings menu tests a working menu and the means to see what it did. A test sets a role
 * and drives the menu through the fixture, then reads back the rows, the events in the database or
 * the bytes of the settings file. Store and menu share one database and one notification centre,
 * so what either writes there shows in the same place. The free functions work from a table of
 * parent and child pages, which yields the route to a page or the list of parent and child pairs.
 */
#pragma once

// The settings menu on real peers: a fresh root with its database and notification centre,
// the settings store on it and the menu created as the program creates it. The AGSA
// control is the menu's narrow view with plain values.

#include "DatabaseFixture.h"
#include "DbTestUtil.h"
#include "DiskUsageTime.h"
#include "SettingsMenu.h"
#include "SettingsMenuContentFactory.h"
#include "SettingsMenuPeers.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

// The getters return the public fields as they stand, so a test can change a field at any time and
// the next read sees it. The two setters write the same fields, which lets a test check what was
// switched.
class FakeMenuAgsa : public SettingsMenuAgsaPeer
{
public:
    int dddValue() const override { return ddd; }
    bool isFailed() const override { return failed; }
    int targetDddValue() const override { return target; }
    int steps() const override { return stepCount; }
    int runFrequency() const override { return frequency; }
    bool testLiveMode() const override { return liveMode; }
    void setTestLiveMode(bool on) override { liveMode = on; }
    bool testBlockageDetect() const override { return blockageDetect; }
    void setTestBlockageDetect(bool on) override { blockageDetect = on; }

    int ddd = 0;
    bool failed = false;
    int target = 0;
    int stepCount = 1000;
    int frequency = 10000;
    bool liveMode = true;
    bool blockageDetect = true;
};

using S = SettingsStatemachine;
using M = SettingsMenu;
using States = QVector<S::SettingsState>;

struct SettingsMenuFixture
{
    SettingsMenuFixture()
    {
        settings.create(&db.center, db.sqlite.get(), nullptr, nullptr, nullptr, nullptr);
        // The menu takes pointers to the store, the database, the centre and the fake, so it is
        // created after the store and must not outlive any of them.
        menu.create(&settings, db.sqlite.get(), &db.center, nullptr, &agsa);
        // The new database and the unsigned settings file of a fresh root list notifications.
        while (!db.center.notifications().isEmpty())
            db.center.removeNotification(db.center.notifications().first()->type());
    }

    // This body runs before the members are destroyed, so objects waiting on deleteLater() go
    // while the database, store and menu still exist. The null receiver means the pending
    // deletions of all objects, not just the menu's.
    ~SettingsMenuFixture() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    SettingsMenuContentFactory* factory() { return menu.contentFactory(); }
    const QList<SettingsMenu*>& rows() { return menu.contentFactory()->menuList(); }

    // Compares the exact name and returns the first match, or null when no row has it, so check
    // the result before using it.
    SettingsMenu* row(const QString& name)
    {
        for (SettingsMenu* r : rows())
            if (r->menuName() == name)
                return r;
        return nullptr;
    }

    // The role as the store keeps it, without the PIN screens.
    void setRole(ZyrGlobals::UserRole role) { settings.setCurrentLoggedInUserRole(role); }

    // Events written so far, oldest first: "id:context".
    QStringList events(const QList<int>& ids)
    {
        // Events may still sit in the buffer file; without the flush the query below could miss
        // the latest ones.
        db.sqlite->flushBufferFile();
        QStringList idList;
        for (int id : ids)
            idList << QString::number(id);
        // The ids are joined into the SQL as plain numbers, so 3 and 7 give "in (3,7)". An id
        // given twice does not double its rows.
        const QJsonArray found = DbTestUtil::rows(
            db.db(),
            QStringLiteral("select event_type_id, context from events where event_type_id in (%1) order by rowid;")
                .arg(idList.join(QLatin1Char(','))));
        QStringList out;
        for (const QJsonValue& v : found) {
            const QJsonObject o = v.toObject();
            out << QStringLiteral("%1:%2")
                       .arg(o.value(QStringLiteral("event_type_id")).toInt())
                       .arg(o.value(QStringLiteral("context")).toString());
        }
        return out;
    }

    // A file that cannot be opened and an empty file both give an empty array.
    QByteArray settingsFile() const
    {
        QFile f(SettingsSerializer::settingsFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declaration order matters: members are destroyed in reverse, so the menu goes first and the
    // database, which the others point to, goes last.
    DatabaseFixture db;
    SettingsSerializer settings;
    FakeMenuAgsa agsa;
    SettingsStatemachine menu;
};

// The way from the main page down to a page along the menu tree.
inline States pathTo(S::SettingsState target)
{
    // Each page may stand under one parent only, since the search takes the first match, and a
    // loop in the table would make the recursion endless.
    static const QList<QPair<S::SettingsState, States>> tree = {
        { S::SETTING_MAIN,
          { S::SETTING_SERVICE, S::SETTING_SYSTEM, S::SETTING_CUSTOMIZE, S::SETTING_USER, S::SETTING_INFO } },
        { S::SETTING_SERVICE,
          { S::SETTING_SERVICE_DISC_CALIB, S::SETTING_SERVICE_DISC_USAGE_TIME, S::SETTING_SERVICE_DISPLAY_TEST,
            S::SETTING_SERVICE_MOTOR_TEST, S::SETTING_SERVICE_DDD_TEST, S::SETTING_SERVICE_MCU_CONFIG,
            S::SETTING_SERVICE_SYSTEM_SETUP } },
        { S::SETTING_SERVICE_MOTOR_TEST,
          { S::SETTING_SERVICE_MOTOR_TEST_PDU, S::SETTING_SERVICE_MOTOR_TEST_AGSA,
            S::SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION } },
        { S::SETTING_SERVICE_MOTOR_TEST_AGSA,
          { S::SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD, S::SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS,
            S::SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY } },
        { S::SETTING_SERVICE_MCU_CONFIG,
          { S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED, S::SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED,
            S::SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME, S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME } },
        { S::SETTING_SYSTEM,
          { S::SETTING_SYSTEM_DATE, S::SETTING_SYSTEM_TIME, S::SETTING_SYSTEM_GRINDERNAME,
            S::SETTING_SYSTEM_FACTORY_RESET, S::SETTING_SYSTEM_TEMP_UNIT, S::SETTING_SYSTEM_WIFI_SETTING,
            S::SETTING_SYSTEM_START_OF_WEEK } },
        { S::SETTING_SYSTEM_WIFI_SETTING,
          { S::SETTING_SYSTEM_WIFI_SETTING_IP, S::SETTING_SYSTEM_WIFI_SETTING_PW,
            S::SETTING_SYSTEM_WIFI_SETTING_SSID } },
        { S::SETTING_CUSTOMIZE,
          { S::SETTING_CUSTOMIZE_TEMP, S::SETTING_CUSTOMIZE_BRIGHTNESS, S::SETTING_CUSTOMIZE_STDBY_ADJ,
            S::SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ, S::SETTING_CUSTOMIZE_AGSA_DELAY,
            S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING } },
        { S::SETTING_CUSTOMIZE_TEMP, { S::SETTING_CUSTOMIZE_TEMP_THRESH } },
        { S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING,
          { S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD } },
        { S::SETTING_USER, { S::SETTING_USER_CPC, S::SETTING_USER_LOGIN, S::SETTING_USER_LOGOUT } },
        { S::SETTING_USER_CPC, { S::SETTING_USER_CPC_STORE, S::SETTING_USER_CPC_TECH } },
        { S::SETTING_USER_LOGIN, { S::SETTING_USER_STORE, S::SETTING_USER_TECHNICIAN } },
        { S::SETTING_INFO,
          { S::SETTING_INFO_STATISTICS, S::SETTING_INFO_NOTIFICATION_CENTER, S::SETTING_INFO_MACHINE_INFO,
            S::SETTING_INFO_OWNERS_MANUAL, S::SETTING_INFO_GRINDER_TUTORIAL, S::SETTING_INFO_PDU_TUTORIAL } },
    };
    // The main page ends the recursion and is itself left out of the path.
    if (target == S::SETTING_MAIN)
        return {};
    for (const auto& edges : tree) {
        if (edges.second.contains(target)) {
            // Builds the path from the top down: for SETTING_USER_CPC_STORE the calls climb to
            // SETTING_USER_CPC, SETTING_USER and the main page, then append on the way back,
            // giving USER, USER_CPC, USER_CPC_STORE.
            States path = pathTo(edges.first);
            path.append(target);
            return path;
        }
    }
    // A page that is not in the table also gives an empty path, the same answer as for the main
    // page.
    return {};
}

// The parent table itself, for the transition key test.
inline QList<QPair<S::SettingsState, S::SettingsState>> treeEdges()
{
    QList<QPair<S::SettingsState, S::SettingsState>> edges;
    // Walks the enum by number, so it relies on the states being consecutive and on
    // SETTING_INVALID coming after them.
    for (int state = 1; state < S::SETTING_INVALID; ++state) {
        const States path = pathTo(S::SettingsState(state));
        // The parent is the last but one entry: SETTING_USER_CPC has the path USER, USER_CPC and
        // so gets USER. Paths of one entry or none get the main page.
        edges.append({ path.size() > 1 ? path.at(path.size() - 2) : S::SETTING_MAIN, S::SettingsState(state) });
    }
    return edges;
}
