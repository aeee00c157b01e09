#pragma once

#include "QmlTestSupport.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class DisplayController;
class QQmlEngine;
class SettingsSerializer;
class SettingsStatemachine;
struct DatabaseFixture;

// The settings menu as the program builds it, on a fresh root: notification centre, database,
// settings store, menu state machine and display backlight. QML tests reach it through the
// context properties the program publishes and check the files through this object
// (context property settingsFixture).
class SettingsQmlFixture : public QObject
{
    Q_OBJECT
public:
    explicit SettingsQmlFixture(QObject* mainStatemachine, QObject* parent = nullptr);
    ~SettingsQmlFixture() override;

    void publish(QQmlEngine* engine);

    // Defaults, nobody logged in, the main page; the system set-up counts as done.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setRole(int role);
    // A key of the settings file as it is on disc now.
    Q_INVOKABLE QVariant fileValue(const QString& key) const;
    // A key of the image's defaults file.
    Q_INVOKABLE QVariant defaultValue(const QString& key) const;
    // Contexts of the recorded events of one type, oldest first.
    Q_INVOKABLE QStringList events(int eventType) const;
    // What the backlight file holds.
    Q_INVOKABLE QString backlight() const;
    // Platform programs: replace one by a script body; the calls of the stubs so far.
    Q_INVOKABLE void installStub(const QString& program, const QString& body) const;
    Q_INVOKABLE QStringList calls() const;
    Q_INVOKABLE void raiseNotification(int type);
    // A directory in the way of the settings file's new copy: every save fails while it is.
    Q_INVOKABLE void blockSettingsFile(bool blocked) const;

private:
    std::unique_ptr<DatabaseFixture> m_db;
    std::unique_ptr<SettingsSerializer> m_settings;
    std::unique_ptr<SettingsStatemachine> m_menu;
    std::unique_ptr<DisplayController> m_display;
};

// The Quick Test set-up of the menu tests: fakes as in QmlTestSetup, the settings objects real.
class SettingsQmlTestSetup : public QmlTestSetup
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine);
};
