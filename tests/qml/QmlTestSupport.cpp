/*
 * Collects the messages Qt logs while QML tests run and gives each test engine the objects its
 * screens expect. runQuickTests() passes a set-up object to Quick Test, which calls
 * applicationAvailable() first and qmlEngineAvailable() for the engine of each test file. From
 * arm() on, messages run through handler() into record(), which swallows the expected ones and
 * keeps the other warnings and errors until take(). What is still kept after the last test fails
 * the run.
 */
#include "QmlTestSupport.h"

#include "LayoutCheck.h"

#include "PlatformRunner.h"
#include "QmlTypes.h"
#include "SqliteInterface.h"
#include "ZyrResources.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQuickTest>

#include <cstdio>

// ---------------------------------------------------------------------------------------
WarningRecorder* WarningRecorder::instance()
{
    static WarningRecorder recorder;
    return &recorder;
}

void WarningRecorder::arm()
{
    // Once the recorder is in front, installing it again returns its own handler. Storing that
    // would lose the handler to forward to, so m_previous only takes a foreign one; arm() can thus
    // be called repeatedly.
    QtMessageHandler current = qInstallMessageHandler(&WarningRecorder::handler);
    if (current != &WarningRecorder::handler)
        m_previous = current;
}

QStringList WarningRecorder::take()
{
    QMutexLocker lock(&m_mutex);
    QStringList messages;
    messages.swap(m_messages);
    // countContaining() starts again from here too. Pending expectations stay: only takeMissing()
    // drops those that found no message.
    m_allMessages.clear();
    return messages;
}

int WarningRecorder::countContaining(const QString& text) const
{
    QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const QString& message : m_allMessages) {
        if (message.contains(text))
            ++count;
    }
    return count;
}

void WarningRecorder::expect(const QString& pattern)
{
    expectIn(QString(), pattern);
}

void WarningRecorder::expectIn(const QString& category, const QString& pattern)
{
    QMutexLocker lock(&m_mutex);
    // Each call stands for one message: a warning that comes twice must be expected twice.
    m_expected.append({ category, QRegularExpression(pattern) });
}

QStringList WarningRecorder::takeMissing()
{
    QMutexLocker lock(&m_mutex);
    QStringList missing;
    // record() removes an expectation as soon as it matches, so whatever is left here never came.
    for (const Expected& expected : qAsConst(m_expected))
        missing.append(expected.category.isEmpty() ? expected.pattern.pattern()
                                                   : expected.category + ": " + expected.pattern.pattern());
    m_expected.clear();
    return missing;
}

void WarningRecorder::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // QtTest hands messages back to the handler it replaced once its logging has stopped,
    // which may be this one: never go round in circles.
    static thread_local bool inside = false;
    // The flag is per thread, so a message from another thread is still recorded meanwhile. A
    // nested one is only printed.
    if (inside) {
        fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    inside = true;
    instance()->record(type, context, message);
    inside = false;
}

void WarningRecorder::record(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock ends with this block, before the message is passed on, so a slow previous
        // handler does not hold up other threads that log.
        QMutexLocker lock(&m_mutex);
        // Added before any filtering: countContaining() also finds debug messages and the expected
        // ones that are swallowed below.
        m_allMessages.append(message);
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
            for (int i = 0; i < m_expected.size(); ++i) {
                const Expected& expected = m_expected.at(i);
                const bool inCategory = expected.category.isEmpty()
                    || expected.category == QLatin1String(context.category ? context.category : "");
                // The pattern may match anywhere in the message, as it is not anchored.
                if (inCategory && expected.pattern.match(message).hasMatch()) {
                    // One expectation is used up by one message. Returning here also keeps the
                    // message from the previous handler, so QtTest does not see it.
                    m_expected.removeAt(i);
                    return;
                }
            }
            m_messages.append(message);
        }
    }
    if (m_previous)
        m_previous(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
}

// ---------------------------------------------------------------------------------------
void FakeMainStatemachine::setZyrMainstate(int mode)
{
    // Every request counts, also a refused one or one for the present mode. With mode 1 and 3
    // refused, asking for 3 leaves requestCount 1, refusedCount 1 and the mode at 1, with no
    // zyrMainstateChanged.
    ++m_requestCount;
    emit requestCountChanged();
    if (m_refusedModes.contains(QVariant(mode))) {
        ++m_refusedCount;
        emit refusedCountChanged();
        return;
    }
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit zyrMainstateChanged();
}

bool FakeMainStatemachine::doFactoryReset()
{
    // Only counts the call and gives the prepared answer; a false result is counted as well.
    ++m_factoryResetCount;
    emit factoryResetChanged();
    return m_factoryResetResult;
}

void FakeMainStatemachine::reset(int mode)
{
    m_refusedModes.clear();
    emit refusedModesChanged();
    // Both counters are cleared before either signal, so a handler never sees one new and one old
    // value.
    m_requestCount = 0;
    m_refusedCount = 0;
    emit requestCountChanged();
    emit refusedCountChanged();
    if (m_systemSetupOpen) {
        m_systemSetupOpen = false;
        emit systemSetupOpenChanged();
    }
    m_factoryResetResult = true;
    m_factoryResetCount = 0;
    emit factoryResetChanged();
    // Set directly, not through setZyrMainstate(), which would count a request. It comes last, so
    // that handlers of the mode change find everything else reset.
    if (m_mode != mode) {
        m_mode = mode;
        emit zyrMainstateChanged();
    }
}

// ---------------------------------------------------------------------------------------
QmlTestSetup::QmlTestSetup(QObject* parent)
    : QObject(parent)
{
}

void QmlTestSetup::applicationAvailable()
{
    // Armed first, so that warnings from loading resources and fonts or registering types are
    // recorded too.
    WarningRecorder::instance()->arm();
    ZyrResources::initResources();
    ZyrResources::loadApplicationFonts();
    QmlTypes::registerTypes();
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("qmlWarnings"), WarningRecorder::instance());
    // Pictures go where ZYR_SCREENSHOT_DIR says (the build tree under ctest), else here.
    QString screenshotDir = qEnvironmentVariable("ZYR_SCREENSHOT_DIR");
    if (screenshotDir.isEmpty())
        screenshotDir = QDir::currentPath();
    else
        QDir().mkpath(screenshotDir);
    context->setContextProperty(QStringLiteral("screenshotDir"), screenshotDir);
    context->setContextProperty(QStringLiteral("layoutCheck"), new LayoutCheck(engine));

    auto* mainStatemachine = new FakeMainStatemachine(engine);
    // Published before FakeContext.qml is created, so that the file can already refer to it.
    context->setContextProperty(QStringLiteral("mainStatemachine"), mainStatemachine);

    QQmlComponent component(engine, QUrl::fromLocalFile(QStringLiteral(ZYR_QML_HELPERS_DIR "/FakeContext.qml")));
    QObject* fakes = component.create();
    if (!fakes) {
        qCritical("Cannot create the fake context objects: %s", qPrintable(component.errorString()));
        return;
    }
    // create() leaves the object to the caller; as a child of the engine it lives as long as the
    // engine does.
    fakes->setParent(engine);
    context->setContextProperty(QStringLiteral("fakeContext"), fakes);
    const QMetaObject* meta = fakes->metaObject();
    // Starting at propertyOffset() skips inherited properties such as objectName. Each remaining
    // property that holds an object becomes a context property under its own name; plain values
    // read as null and are passed over.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        QObject* object = property.read(fakes).value<QObject*>();
        if (object)
            context->setContextProperty(QString::fromLatin1(property.name()), object);
    }
}

QObject* fakeMainStatemachine(QQmlEngine* engine)
{
    // Null when nothing was published under this name.
    return engine->rootContext()->contextProperty(QStringLiteral("mainStatemachine")).value<QObject*>();
}

QJsonArray queryDatabase(SqliteInterface* sqlite, const QString& sql)
{
    // sqlite3 runs as a process of its own and sees only what is in the file, so buffered writes
    // must go out first.
    sqlite->flushBufferFile();
    const auto result = Runel::PlatformRunner::run(QStringLiteral("sqlite3"),
                                                   { QStringLiteral("-json"), sqlite->dbFile(), sql }, 20000);
    // Each row is an object keyed by column name. Output that is empty or not a JSON array gives
    // an empty array.
    return QJsonDocument::fromJson(result.standardOutput).array();
}

int runQuickTests(int argc, char** argv, const char* name, const char* sourceDir, QmlTestSetup* setup)
{
    QmlTestSetup plainSetup;
    const int failures = quick_test_main_with_setup(argc, argv, name, sourceDir, setup ? setup : &plainSetup);
    // Messages after the last test function (tear-down) fail the run as well.
    const QStringList late = WarningRecorder::instance()->take();
    if (!late.isEmpty()) {
        fprintf(stderr, "FAIL: QML warnings outside of test functions:\n%s\n", qPrintable(late.join('\n')));
        // One more failure however many messages are left: a run without failed tests then returns
        // 1.
        return failures + 1;
    }
    return failures;
}
