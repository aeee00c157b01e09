#pragma once

#include "QmlTestSupport.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QQmlEngine;
class RecipeControl;
struct DatabaseFixture;
struct RecipeFrame;

// The recipe model as the program builds it, on a fresh root with a real database: the mode
// screens edit real recipes. Its main mode is the fake main state machine's. QML tests reach
// the model as recipeControl and check the file and the records through this object
// (context property recipeFixture).
class RecipeQmlFixture : public QObject
{
    Q_OBJECT
public:
    explicit RecipeQmlFixture(QObject* mainStatemachine, QObject* parent = nullptr);
    ~RecipeQmlFixture() override;

    void publish(QQmlEngine* engine);

    // The factory recipes, selections on the first ones.
    Q_INVOKABLE void reset();
    // The recipe events (add, change, delete) so far, oldest first, as "<type> <context>".
    Q_INVOKABLE QStringList recipeEvents() const;
    // The library recipes as the recipe file holds them now.
    Q_INVOKABLE QVariantList fileBeans() const;

private:
    std::unique_ptr<DatabaseFixture> m_db;
    std::unique_ptr<RecipeFrame> m_frame;
    std::unique_ptr<RecipeControl> m_recipes;
    int m_eventsBefore = 0;
};

// The Quick Test set-up of the mode screens: fakes as in QmlTestSetup, the recipe model real.
class RecipeQmlTestSetup : public QmlTestSetup
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine);
};
