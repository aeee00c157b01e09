#include "QmlTestSupport.h"

#include "ZyrResources.h"
#ifdef ZYR_QML_REAL_TYPES
#include "QmlTypes.h"
#endif

#include <QDir>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml>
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
    QtMessageHandler current = qInstallMessageHandler(&WarningRecorder::handler);
    if (current != &WarningRecorder::handler)
        m_previous = current;
}

QStringList WarningRecorder::take()
{
    QStringList messages;
    messages.swap(m_messages);
    m_allMessages.clear();
    return messages;
}

int WarningRecorder::countContaining(const QString& text) const
{
    int count = 0;
    for (const QString& message : m_allMessages) {
        if (message.contains(text))
            ++count;
    }
    return count;
}

void WarningRecorder::expect(const QString& pattern)
{
    m_expected.append(QRegularExpression(pattern));
}

QStringList WarningRecorder::takeMissing()
{
    QStringList missing;
    for (const QRegularExpression& expected : qAsConst(m_expected))
        missing.append(expected.pattern());
    m_expected.clear();
    return missing;
}

void WarningRecorder::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // QtTest hands messages back to the handler it replaced once its logging has stopped,
    // which may be this one: never go round in circles.
    static thread_local bool inside = false;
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
    m_allMessages.append(message);
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        for (int i = 0; i < m_expected.size(); ++i) {
            if (m_expected.at(i).match(message).hasMatch()) {
                m_expected.removeAt(i);
                return;
            }
        }
        m_messages.append(message);
    }
    if (m_previous)
        m_previous(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
}

// ---------------------------------------------------------------------------------------
void FakeMainStatemachine::setZyrMainstate(int mode)
{
    m_lastRequest = mode;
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

void FakeMainStatemachine::reset(int mode)
{
    m_refusedModes.clear();
    emit refusedModesChanged();
    m_requestCount = 0;
    m_refusedCount = 0;
    m_lastRequest = 0;
    emit requestCountChanged();
    emit refusedCountChanged();
    if (m_mode != mode) {
        m_mode = mode;
        emit zyrMainstateChanged();
    }
}

// ---------------------------------------------------------------------------------------
// Stand-ins carrying the enums the screens name, under the type names they use.
namespace StandIn {

class MainStates : public QObject
{
    Q_OBJECT
public:
    enum ZyrMainstates {
        ZYR_UNKNOWN = 0,
        ZYR_CLASSIC_MODE = 1,
        ZYR_TIME_MODE = 2,
        ZYR_LIBRARY_MODE = 3,
        ZYR_SETTINGS_MODE = 4,
        ZYR_ERROR = 5,
        ZYR_SWUPDATE = 6,
        ZYR_STANDBY = 7,
        ZYR_PURGE_MODE = 8,
        ZYR_LAST = 9
    };
    Q_ENUM(ZyrMainstates)
};

class SqliteTypes
{
    Q_GADGET
public:
    enum SqliteNotificationClass { None = 0, Info = 1, Warning = 2, Error = 3, Last = 4 };
    Q_ENUM(SqliteNotificationClass)
};

class SettingsStates : public QObject
{
    Q_OBJECT
public:
    enum SettingsState {
        SETTING_MAIN = 0,
        SETTING_SERVICE = 1,
        SETTING_SYSTEM = 19,
        SETTING_SYSTEM_DATE = 20,
        SETTING_SYSTEM_TIME = 21,
        SETTING_SYSTEM_TEMP_UNIT = 24,
        SETTING_CUSTOMIZE = 30,
        SETTING_INFO = 47
    };
    Q_ENUM(SettingsState)
};

class Settings : public QObject
{
    Q_OBJECT
public:
    enum UserRole { NoRole = 0, StoreOwner = 1, Technician = 2 };
    Q_ENUM(UserRole)
    enum TempUnit { TEMPUNIT_CELSIUS = 0, TEMPUNIT_FAHRENHEIT = 1 };
    Q_ENUM(TempUnit)
};

class MotionScheduler : public QObject
{
    Q_OBJECT
public:
    enum AgsaPurgeState { Idle = 0, Required = 1, Confirmed = 2, Running = 3 };
    Q_ENUM(AgsaPurgeState)
};

class UpdateController : public QObject
{
    Q_OBJECT
};

} // namespace StandIn

void registerStandInTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
#ifdef ZYR_QML_REAL_TYPES
    // The program's own registration, when the app frame is part of the build.
    QmlTypes::registerTypes();
    return;
#endif
    const char* uri = "ZyrQmlApi";
    qmlRegisterUncreatableMetaObject(StandIn::SqliteTypes::staticMetaObject, uri, 1, 0, "ZyrSqliteTypes",
                                     QStringLiteral("cannot register ZyrSqliteTypes"));
    qmlRegisterUncreatableType<StandIn::MainStates>(uri, 1, 0, "ZyrMainstateEnum",
                                                    QStringLiteral("cannot register ZyrMainstateEnum"));
    qmlRegisterUncreatableType<StandIn::UpdateController>(uri, 1, 0, "SwUpdateController",
                                                          QStringLiteral("cannot register SwUpdateController"));
    qmlRegisterUncreatableType<StandIn::SettingsStates>(uri, 1, 0, "SettingsStatemachine",
                                                        QStringLiteral("cannot register SettingsStatemachine"));
    qmlRegisterUncreatableType<StandIn::Settings>(uri, 1, 0, "SettingsSerializer",
                                                  QStringLiteral("cannot register SettingsSerializer"));
    qmlRegisterUncreatableType<StandIn::MotionScheduler>(uri, 1, 0, "AgsaMotionScheduler",
                                                         QStringLiteral("cannot register AgsaMotionScheduler"));
}

// ---------------------------------------------------------------------------------------
QmlTestSetup::QmlTestSetup(const QString& helpersDir, QObject* parent)
    : QObject(parent)
    , m_helpersDir(helpersDir)
{
}

void QmlTestSetup::applicationAvailable()
{
    WarningRecorder::instance()->arm();
    ZyrResources::initResources();
    ZyrResources::loadApplicationFonts();
    registerStandInTypes();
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

    auto* mainStatemachine = new FakeMainStatemachine(engine);
    context->setContextProperty(QStringLiteral("mainStatemachine"), mainStatemachine);

    QQmlComponent component(engine, QUrl::fromLocalFile(m_helpersDir + QStringLiteral("/FakeContext.qml")));
    QObject* fakes = component.create();
    if (!fakes) {
        qCritical("Cannot create the fake context objects: %s", qPrintable(component.errorString()));
        return;
    }
    fakes->setParent(engine);
    context->setContextProperty(QStringLiteral("fakeContext"), fakes);
    const QMetaObject* meta = fakes->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        QObject* object = property.read(fakes).value<QObject*>();
        if (object)
            context->setContextProperty(QString::fromLatin1(property.name()), object);
    }
}

int runQuickTests(int argc, char** argv, const char* name, const char* sourceDir, const char* helpersDir)
{
    QmlTestSetup setup(QString::fromUtf8(helpersDir));
    const int failures = quick_test_main_with_setup(argc, argv, name, sourceDir, &setup);
    // Messages after the last test function (tear-down) fail the run as well.
    const QStringList late = WarningRecorder::instance()->take();
    if (!late.isEmpty()) {
        fprintf(stderr, "FAIL: QML warnings outside of test functions:\n%s\n", qPrintable(late.join('\n')));
        return failures + 1;
    }
    return failures;
}

#include "QmlTestSupport.moc"
