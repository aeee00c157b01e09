/*
 * Builds the settings store, menu state machine and display on a test database, joins them by
 * signals and hands them to a QML engine as context properties. The constructor creates store and
 * menu from the database and the notification centre, connects the signals and ends in reset(),
 * which a test can call again to get back to the same start. Changes run through the live objects,
 * while the checking methods read files or query the database, so a test sees what was really
 * written.
 */
#include "SettingsQmlFixture.h"

#include "DatabaseFixture.h"
#include "DiskUsageTime.h"
#include "DisplayController.h"
#include "SettingsMenuContentFactory.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "StatisticsBoard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// A file that cannot be opened, broken JSON and JSON that is no object all give an empty object. A
// key looked up in it then yields an invalid QVariant, which QML sees as undefined.
QJsonObject readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

SettingsQmlFixture::SettingsQmlFixture(QObject* mainStatemachine, QObject* parent)
    : QObject(parent)
    , m_db(new DatabaseFixture)
    , m_settings(new SettingsSerializer)
    , m_menu(new SettingsStatemachine)
    , m_display(new DisplayController)
{
    // The store comes before the menu, which is handed the store.
    m_settings->create(&m_db->center, m_db->sqlite.get(), nullptr, nullptr, nullptr, nullptr);
    m_menu->create(m_settings.get(), m_db->sqlite.get(), &m_db->center, nullptr, nullptr);
    // The signal that carries later changes is connected only below, so the present value is
    // handed over by hand.
    m_display->setBrightness(m_settings->displayBrightness());

    // The program's wiring of these objects.
    connect(m_settings.get(), &SettingsSerializer::displayBrightnessChanged, m_display.get(),
            &DisplayController::setBrightness);
    connect(m_db->sqlite.get(), &SqliteInterface::queryFinished, m_menu->statisticsBoard(),
            &StatisticsBoard::processQueryFinish);
    connect(m_db->sqlite.get(), &SqliteInterface::queryAborted, m_menu->statisticsBoard(),
            &StatisticsBoard::processQueryAbort);
    // Joined by name, as only a QObject is known here: a misspelt signal or slot shows as a
    // warning at run time, not as a build error.
    if (mainStatemachine)
        connect(mainStatemachine, SIGNAL(zyrMainstateChanged()), m_menu.get(), SLOT(processMainstateChanged()));
    reset();
}

SettingsQmlFixture::~SettingsQmlFixture()
{
    // Users go before what they use: the menu was given plain pointers to store and database, and
    // the store one to the database.
    m_menu.reset();
    m_settings.reset();
    m_display.reset();
    m_db.reset();
}

// The context does not take ownership of these objects, so the fixture has to live as long as QML
// uses them.
void SettingsQmlFixture::publish(QQmlEngine* engine)
{
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("settingsFixture"), this);
    context->setContextProperty(QStringLiteral("notificationCenter"), &m_db->center);
    context->setContextProperty(QStringLiteral("sqliteInterface"), m_db->sqlite.get());
    context->setContextProperty(QStringLiteral("settingsSerializer"), m_settings.get());
    context->setContextProperty(QStringLiteral("settingsStateMachine"), m_menu.get());
    context->setContextProperty(QStringLiteral("settingsMenuContentFactory"), m_menu->contentFactory());
    context->setContextProperty(QStringLiteral("statisticsBoard"), m_menu->statisticsBoard());
    context->setContextProperty(QStringLiteral("diskUsageTime"), m_menu->diskUsageTime());
    context->setContextProperty(QStringLiteral("displayController"), m_display.get());
}

void SettingsQmlFixture::reset()
{
    // The obstacle goes first, or saveSettings() below would fail on it.
    blockSettingsFile(false);
    m_menu->backToMainMenu();
    m_settings->factoryReset();
    // Role and set-up state follow factoryReset(), so that they have the last word, and precede
    // saveSettings(), so that the file is written after them.
    m_settings->setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    m_settings->confirmSystemSetup();
    m_settings->setInitialSetupDone(true);
    m_settings->saveSettings();
    m_display->setBrightness(m_settings->displayBrightness());
    // A new database and the first settings file list notifications; the pop-up would cover
    // the menu.
    clearNotifications(m_db->center);
}

void SettingsQmlFixture::setRole(int role)
{
    m_settings->setCurrentLoggedInUserRole(ZyrGlobals::UserRole(role));
}

QVariant SettingsQmlFixture::fileValue(const QString& key) const
{
    return readObject(SettingsSerializer::settingsFilePath()).value(key).toVariant();
}

QVariant SettingsQmlFixture::defaultValue(const QString& key) const
{
    return readObject(SettingsSerializer::defaultsFilePath()).value(key).toVariant();
}

QStringList SettingsQmlFixture::events(int eventType) const
{
    // An int goes into the text, so type 13 ends as "event_type_id = 13". A row without a context
    // adds an empty string, which keeps one entry for each event.
    const QJsonArray rows = queryDatabase(
        m_db->sqlite.get(),
        QStringLiteral("select context from events where event_type_id = %1 order by rowid;").arg(eventType));
    QStringList contexts;
    for (const QJsonValue& row : rows)
        contexts << row.toObject().value(QStringLiteral("context")).toString();
    return contexts;
}

QString SettingsQmlFixture::backlight() const
{
    QFile file(DisplayController::brightnessFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void SettingsQmlFixture::installStub(const QString& program, const QString& body) const
{
    m_db->root.installStub(program, body);
}

QStringList SettingsQmlFixture::calls() const
{
    return m_db->root.calls();
}

void SettingsQmlFixture::raiseNotification(int type)
{
    m_db->center.raiseNotification(ZyrSqliteTypes::SqliteNotificationType(type));
}

void SettingsQmlTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    // The base comes first: a context property set later under the same name replaces the earlier
    // one, so the real objects win over the fakes.
    QmlTestSetup::qmlEngineAvailable(engine);
    publishFixture<SettingsQmlFixture>(engine);
}

void SettingsQmlFixture::blockSettingsFile(bool blocked) const
{
    // Both directions can be repeated: mkpath() accepts a directory that exists, and
    // removeRecursively() one that does not.
    const QString obstacle = SettingsSerializer::settingsFilePath() + QStringLiteral(".new");
    if (blocked)
        QDir().mkpath(obstacle);
    else
        QDir(obstacle).removeRecursively();
}
