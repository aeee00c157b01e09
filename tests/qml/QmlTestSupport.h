#pragma once

#include <QMutex>
#include <QObject>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>

class QJsonArray;
class SqliteInterface;

// Records every warning and error while QML tests run. Tests fail on any recorded message
// (see helpers/ZyrTestCase.qml); messages a test expects are announced with expect().
// Messages come from every thread (workers, the render thread), hence the lock.
class WarningRecorder : public QObject
{
    Q_OBJECT
public:
    static WarningRecorder* instance();

    // Puts the recorder in front of whatever message handler is installed now (QtTest
    // installs its own once the first test case starts).
    Q_INVOKABLE void arm();
    // Returns the recorded messages and forgets them.
    Q_INVOKABLE QStringList take();
    // The next message matching the pattern is expected: it is swallowed, not recorded.
    Q_INVOKABLE void expect(const QString& pattern);
    // The same, and the message must come under the logging category.
    Q_INVOKABLE void expectIn(const QString& category, const QString& pattern);
    // Expected messages that never came, forgetting them.
    Q_INVOKABLE QStringList takeMissing();
    // How many messages of any level since the last take() contain the text.
    Q_INVOKABLE int countContaining(const QString& text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void record(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
    QStringList m_allMessages;
    struct Expected
    {
        QString category; // empty: any
        QRegularExpression pattern;
    };
    QList<Expected> m_expected;
};

// Stand-in for the main state machine: the mode can be refused like the real one does.
class FakeMainStatemachine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int zyrMainstate READ zyrMainstate WRITE setZyrMainstate NOTIFY zyrMainstateChanged)
    Q_PROPERTY(QVariantList refusedModes MEMBER m_refusedModes NOTIFY refusedModesChanged)
    Q_PROPERTY(int requestCount MEMBER m_requestCount NOTIFY requestCountChanged)
    Q_PROPERTY(int refusedCount MEMBER m_refusedCount NOTIFY refusedCountChanged)
    Q_PROPERTY(bool systemSetupOpen MEMBER m_systemSetupOpen NOTIFY systemSetupOpenChanged)
    Q_PROPERTY(bool factoryResetResult MEMBER m_factoryResetResult NOTIFY factoryResetChanged)
    Q_PROPERTY(int factoryResetCount MEMBER m_factoryResetCount NOTIFY factoryResetChanged)
public:
    using QObject::QObject;

    int zyrMainstate() const { return m_mode; }
    void setZyrMainstate(int mode);
    Q_INVOKABLE void reset(int mode);
    Q_INVOKABLE bool doFactoryReset();

signals:
    void zyrMainstateChanged();
    void refusedModesChanged();
    void requestCountChanged();
    void refusedCountChanged();
    void systemSetupOpenChanged();
    void factoryResetChanged();

private:
    int m_mode = 1;
    QVariantList m_refusedModes;
    int m_requestCount = 0;
    int m_refusedCount = 0;
    bool m_systemSetupOpen = false;
    bool m_factoryResetResult = true;
    int m_factoryResetCount = 0;
};

// Set-up object of the Quick Test runner: resources, the program's QML types, fake context
// objects (helpers/FakeContext.qml).
class QmlTestSetup : public QObject
{
    Q_OBJECT
public:
    explicit QmlTestSetup(QObject* parent = nullptr);

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
};

// The fake main state machine that the set-up published to the engine.
QObject* fakeMainStatemachine(QQmlEngine* engine);

// Builds a fixture of real objects on the fake main state machine and publishes it to the
// engine. A new database and new files announce themselves: not the tests' business.
template <class Fixture>
void publishFixture(QQmlEngine* engine)
{
    QObject* mainStatemachine = fakeMainStatemachine(engine);
    auto* fixture = new Fixture(mainStatemachine, engine);
    fixture->publish(engine);
    WarningRecorder::instance()->take();
}

// The rows of a query on the database, once the buffered writes are in, as JSON objects.
QJsonArray queryDatabase(SqliteInterface* sqlite, const QString& sql);

// setup: the runner's set-up object; a plain QmlTestSetup when null.
int runQuickTests(int argc, char** argv, const char* name, const char* sourceDir, QmlTestSetup* setup = nullptr);
