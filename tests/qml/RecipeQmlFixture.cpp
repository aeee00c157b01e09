/*
 * Runs a real RecipeControl on a test database and lets QML tests compare what the screens did
 * with what was stored. The main mode comes from the fake state machine: its signal tells the
 * model of a change, and RecipeFrame translates the number. A test calls reset() first, which
 * restores the recipes and marks the last event row; recipeEvents() then reports only later rows,
 * while fileBeans() reads the recipe file.
 */
#include "RecipeQmlFixture.h"

#include "DatabaseFixture.h"
#include "GrindPeers.h"
#include "RecipeControl.h"
#include "ZyrSqliteTypes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>

// The main mode as the fake main state machine holds it.
struct RecipeFrame : GrindFramePeer
{
    QObject* mainStatemachine = nullptr;

    Mode mode() const override
    {
        // Read by property name, since only a QObject is known here. Without a state machine the
        // value is 0, which gives Mode::Other, as does any number not listed.
        switch (mainStatemachine ? mainStatemachine->property("zyrMainstate").toInt() : 0) {
        case 1:
            return Mode::Classic;
        case 2:
            return Mode::Time;
        case 3:
            return Mode::Library;
        case 8:
            return Mode::Purge;
        default:
            return Mode::Other;
        }
    }
    // The other answers are fixed, so the mode is the only part of the frame a test can vary.
    bool isMcuIgnored() const override { return false; }
    bool isStandbyActive() const override { return false; }
    bool isSwUpdateIdle() const override { return true; }
    bool isAgsaRunning() const override { return false; }
    void finishPurgeMode() override { }
};

RecipeQmlFixture::RecipeQmlFixture(QObject* mainStatemachine, QObject* parent)
    : QObject(parent)
    , m_db(new DatabaseFixture)
    , m_frame(new RecipeFrame)
    , m_recipes(new RecipeControl)
{
    // Set before create(), so that the model finds the right mode whenever it asks.
    m_frame->mainStatemachine = mainStatemachine;
    m_recipes->create(m_db->sqlite.get(), &m_db->center, m_frame.get());
    // The program's wiring of the model to the main mode.
    if (mainStatemachine)
        connect(mainStatemachine, SIGNAL(zyrMainstateChanged()), m_recipes.get(), SLOT(processMainStateChanged()));
}

RecipeQmlFixture::~RecipeQmlFixture()
{
    // The model works with plain pointers to the database and the frame, so it must go before
    // both.
    m_recipes.reset();
    m_db.reset();
}

void RecipeQmlFixture::publish(QQmlEngine* engine)
{
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("recipeFixture"), this);
    context->setContextProperty(QStringLiteral("recipeControl"), m_recipes.get());
}

void RecipeQmlFixture::reset()
{
    // Announced before the call, because the message comes during it and would otherwise count as
    // a warning. The parentheses are escaped as the text is a regular expression.
    WarningRecorder::instance()->expect(QStringLiteral("RecipeControl::factoryReset\\(\\)"));
    m_recipes->factoryReset();
    m_recipes->setCurrentLibraryGrammageIndex(0);
    // Asked after the factory reset, so that events it wrote fall below the mark. An empty table
    // still yields a row, whose null becomes 0. With a last row of 42, recipeEvents() starts at
    // 43.
    const QJsonArray last = queryDatabase(m_db->sqlite.get(), QStringLiteral("select max(rowid) as last from events;"));
    m_eventsBefore = last.isEmpty() ? 0 : last.first().toObject().value(QStringLiteral("last")).toInt();
}

QStringList RecipeQmlFixture::recipeEvents() const
{
    using T = ZyrSqliteTypes;
    const QJsonArray rows
        = queryDatabase(m_db->sqlite.get(),
                        QStringLiteral("select event_type_id, context from events where rowid > %1 and "
                                       "event_type_id in (%2, %3, %4) order by rowid;")
                            .arg(m_eventsBefore)
                            .arg(T::SqliteEventType_RECIPE_ADD)
                            .arg(T::SqliteEventType_RECIPE_CHANGE)
                            .arg(T::SqliteEventType_RECIPE_DELETE));
    QStringList events;
    for (const QJsonValue& row : rows) {
        const int type = row.toObject().value(QStringLiteral("event_type_id")).toInt();
        // The last case needs no test, as the query lets only these three types through.
        const QString name = type == T::SqliteEventType_RECIPE_ADD ? QStringLiteral("add")
            : type == T::SqliteEventType_RECIPE_CHANGE             ? QStringLiteral("change")
                                                                   : QStringLiteral("delete");
        events << name + QLatin1Char(' ') + row.toObject().value(QStringLiteral("context")).toString();
    }
    return events;
}

QVariantList RecipeQmlFixture::fileBeans() const
{
    // Read from disk and not from the model, so it shows what was really saved. A file that cannot
    // be opened or parsed gives an empty list.
    QFile file(RecipeControl::recipeFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    return json.value(QStringLiteral("libraryRecipes")).toArray().toVariantList();
}

void RecipeQmlTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    // The base slot is not virtual, so it is called explicitly, and first: the fixture looks up
    // the state machine that it publishes.
    QmlTestSetup::qmlEngineAvailable(engine);
    publishFixture<RecipeQmlFixture>(engine);
}
