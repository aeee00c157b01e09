/*
 * Holds the current settings page and tells listeners through settingsStateChanged when it moves.
 * SettingsStatemachine builds its statistics board, disc usage and content factory in the
 * constructor, but the first two get their database and limits only in create(), which has to run
 * before they are used with real values. Page changes come in through setSettingsState(), and
 * processMainstateChanged() brings the page back to SETTING_MAIN. Lifecycle calls are also written
 * to the Standins trace.
 */
#pragma once

#include "DiskUsageTime.h"
#include "SettingsSerializer.h"
#include "StandinTrace.h"
#include "StatisticsBoard.h"

#include <QObject>
#include <QString>

class SqliteInterface;

// Stand-ins until the real settings menu lands: the page state without a page table, the
// statistics board and disc usage it owns, and an empty content factory.
class SettingsMenuContentFactory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString menuTitle READ menuTitle WRITE setMenuTitle NOTIFY menuTitleChanged)
    Q_PROPERTY(bool navAvailable READ navAvailable WRITE setNavAvailable NOTIFY navAvailableChanged)
    Q_PROPERTY(bool buttonPreviousVisible READ buttonPreviousVisible WRITE setButtonPreviousVisible NOTIFY buttonPreviousVisibleChanged)

public:
    using QObject::QObject;
    QString menuTitle() const { return m_menuTitle; }
    // The setters emit only on a real change, so a binding that writes the same value back ends
    // there instead of looping.
    void setMenuTitle(const QString& title) { if (title != m_menuTitle) { m_menuTitle = title; emit menuTitleChanged(); } }
    bool navAvailable() const { return m_navAvailable; }
    void setNavAvailable(bool v) { if (v != m_navAvailable) { m_navAvailable = v; emit navAvailableChanged(); } }
    bool buttonPreviousVisible() const { return m_buttonPreviousVisible; }
    void setButtonPreviousVisible(bool v) { if (v != m_buttonPreviousVisible) { m_buttonPreviousVisible = v; emit buttonPreviousVisibleChanged(); } }

signals:
    void menuTitleChanged();
    void navAvailableChanged();
    void buttonPreviousVisibleChanged();

private:
    QString m_menuTitle;
    bool m_navAvailable = true;
    bool m_buttonPreviousVisible = true;
};

class SettingsMenu : public QObject
{
    Q_OBJECT

public:
    enum SettingEntryTypes { ENTRYTYPE_NONE = 0 };
    Q_ENUM(SettingEntryTypes)
    enum ActionEntryTypes { ACTIONTYPE_NONE = 0 };
    Q_ENUM(ActionEntryTypes)
    enum ToggleSwitchTypes { TOGGLETYPE_NONE = 0 };
    Q_ENUM(ToggleSwitchTypes)

    using QObject::QObject;
};

class SettingsStatemachine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SettingsState settingsState READ settingsState NOTIFY settingsStateChanged)

public:
    // The values are explicit and have gaps, so a new page needs its own number and must not shift
    // the existing ones.
    enum SettingsState {
        SETTING_MAIN = 0,
        SETTING_SYSTEM = 19,
        SETTING_SYSTEM_DATE = 20,
        SETTING_SYSTEM_TIME = 21,
        SETTING_SYSTEM_TEMP_UNIT = 24,
        SETTING_INFO = 47,
    };
    Q_ENUM(SettingsState)

    explicit SettingsStatemachine(QObject* parent = nullptr)
        : QObject(parent)
        , m_statisticsBoard(new StatisticsBoard(nullptr))
        , m_diskUsageTime(new DiskUsageTime(nullptr))
        , m_contentFactory(new SettingsMenuContentFactory(this))
    {
    }
    // The board and the disc usage were created without a parent, so they are deleted here by
    // hand. The content factory is a child of this object and is deleted later by the QObject base
    // destructor; deleting it here as well is not needed.
    ~SettingsStatemachine() override
    {
        Standins::record(QStringLiteral("~SettingsStatemachine"));
        delete m_diskUsageTime;
        delete m_statisticsBoard;
    }

    // settings is dereferenced without a check, so it must not be null. The pointer is kept for
    // logout() and not owned, so the serializer has to outlive its last use there. Both objects
    // get the database first and their settings after it; the same maximum of hours goes to both,
    // so they start with equal limits.
    void create(SettingsSerializer* settings, SqliteInterface* sqlite)
    {
        m_settings = settings;
        Standins::record(QStringLiteral("SettingsStatemachine::create"));
        m_statisticsBoard->create(sqlite);
        m_diskUsageTime->create(sqlite);
        m_statisticsBoard->setDiskUsageMaxHours(settings->discUsageMaxHours());
        m_statisticsBoard->setPeriodChoicesIndex(settings->statisticsPeriodIndex());
        m_diskUsageTime->setMaxDiscUsageTimeHours(settings->discUsageMaxHours());
    }

    StatisticsBoard* statisticsBoard() const { return m_statisticsBoard; }
    DiskUsageTime* diskUsageTime() const { return m_diskUsageTime; }
    SettingsMenuContentFactory* contentFactory() const { return m_contentFactory; }
    SettingsState settingsState() const { return m_state; }
    QList<SettingsState> visitedPages() const { return m_visited; }

    // Each request is logged in m_visited, even one for the current page, while the signal needs a
    // real change: asking for SETTING_SYSTEM twice from SETTING_MAIN adds two entries but emits
    // once. No request is refused, so the result is always true.
    bool setSettingsState(SettingsState state, bool back)
    {
        Q_UNUSED(back)
        m_visited.append(state);
        if (state != m_state) {
            m_state = state;
            emit settingsStateChanged();
        }
        return true;
    }

    void logout()
    {
        Standins::record(QStringLiteral("SettingsStatemachine::logout"));
        // Before create() there are no settings, and without a logged-in role there is nothing to
        // clear, so the save is skipped in both cases.
        if (m_settings && m_settings->currentLoggedInUserRole() != ZyrGlobals::NoRole) {
            m_settings->setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
            m_settings->saveSettings();
        }
    }

    // Test hook of the stand-in: a back navigation.
    void back() { emit popNextRecoverActionStep(); }

public slots:
    void processMainstateChanged()
    {
        Standins::record(QStringLiteral("SettingsStatemachine::processMainstateChanged"));
        // This reset does not go through setSettingsState(), so visitedPages() does not show it.
        if (m_state != SETTING_MAIN) {
            m_state = SETTING_MAIN;
            emit settingsStateChanged();
        }
    }

signals:
    void settingsStateChanged();
    void popNextRecoverActionStep();

private:
    SettingsSerializer* m_settings = nullptr;
    StatisticsBoard* m_statisticsBoard;
    DiskUsageTime* m_diskUsageTime;
    SettingsMenuContentFactory* m_contentFactory;
    SettingsState m_state = SETTING_MAIN;
    QList<SettingsState> m_visited;
};
