/*
 * Builds in-memory lists of time and library recipes and keeps the selected index for each.
 * setRecipeCounts() replaces both lists at once, while the setters move the selection and signal
 * changes. Indices are stored apart from the lists and can point past their end, so the getters
 * that look up an object check the range and answer null. Recipes belong to RecipeControl through
 * the Qt parent, and the pointers it hands out die with the next replacement.
 */
#pragma once

#include "StandinTrace.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

// Stand-ins until the real recipe model lands: plain recipes with fixed values, no file.
class TimeRecipe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int dosingTimeMs READ dosingTimeMs CONSTANT)
    Q_PROPERTY(bool showRecipeName READ showRecipeName CONSTANT)
    Q_PROPERTY(QString recipeName READ recipeName CONSTANT)

public:
    // Only the name varies between recipes; the dosing time and motor speed are the same for each
    // one.
    explicit TimeRecipe(const QString& name = QString(), QObject* parent = nullptr)
        : QObject(parent)
        , m_name(name)
    {
    }
    int dosingTimeMs() const { return 2000; }
    int motorSpeed() const { return 800; }
    bool showRecipeName() const { return false; }
    QString recipeName() const { return m_name; }

private:
    QString m_name;
};

class LibraryGrammage : public QObject
{
    Q_OBJECT

public:
    explicit LibraryGrammage(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    int dosingTimeMs() const { return 0; }
};

class LibraryRecipe : public QObject
{
    Q_OBJECT

public:
    // Grammages are children of the recipe, so deleting the recipe deletes them too. A count of 0
    // or less gives an empty list.
    explicit LibraryRecipe(int grammages = 0, QObject* parent = nullptr)
        : QObject(parent)
    {
        for (int i = 0; i < grammages; ++i)
            m_grammages.append(new LibraryGrammage(this));
    }
    int grammageCount() const { return m_grammages.size(); }
    // Returns null for a negative index or one past the end, which lets callers pass an unchecked
    // index.
    LibraryGrammage* grammage(int index) const { return (index >= 0 && index < m_grammages.size()) ? m_grammages.at(index) : nullptr; }
    int motorSpeed() const { return 1500; }

private:
    QList<LibraryGrammage*> m_grammages;
};

// Selection and lists are separate state here: replacing the lists does not touch the indices, so
// a caller that shrinks them has to expect null from the current-recipe getters.
class RecipeControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<TimeRecipe> installedRecipeList READ installedRecipeList NOTIFY timeRecipeListChanged)
    Q_PROPERTY(int currentTimeRecipeCount READ currentTimeRecipeCount NOTIFY timeRecipeListChanged)
    Q_PROPERTY(int currentTimeRecipeIndex READ currentTimeRecipeIndex WRITE setCurrentTimeRecipeIndex NOTIFY currentTimeRecipeIndexChanged)
    Q_PROPERTY(int currentLibraryRecipeIndex READ currentLibraryRecipeIndex WRITE setCurrentLibraryRecipeIndex NOTIFY currentLibraryIndexChanged)
    Q_PROPERTY(int currentLibraryGrammageIndex READ currentLibraryGrammageIndex WRITE setCurrentLibraryGrammageIndex NOTIFY currentLibraryGrammageIndexChanged)
    Q_PROPERTY(int currentMotorSpeed READ currentMotorSpeed NOTIFY currentMotorSpeedChanged)
    Q_PROPERTY(int classicModeGrindingSize READ classicModeGrindingSize NOTIFY classicModeGrindingSizeChanged)
    Q_PROPERTY(int currentGrindingSize READ currentGrindingSize NOTIFY currentGrindingSizeChanged)

public:
    explicit RecipeControl(QObject* parent = nullptr)
        : QObject(parent)
    {
        // Starts with 6 time recipes and 3 library recipes of 2 grammages each. The signal this
        // emits reaches nobody, as no one can be connected during construction.
        setRecipeCounts(6, 3, 2);
    }
    ~RecipeControl() override { Standins::record(QStringLiteral("~RecipeControl")); }

    void create() { Standins::record(QStringLiteral("RecipeControl::create")); }

    // Test hook of the stand-in: replaces the lists.
    void setRecipeCounts(int timeRecipes, int libraryRecipes, int grammagesEach)
    {
        // Deletes at once, not through the event loop, so recipe pointers fetched earlier are
        // dangling from here on. Each deleted object also leaves its parent's child list, so it is
        // not deleted twice.
        qDeleteAll(m_timeRecipes);
        qDeleteAll(m_libraryRecipes);
        // qDeleteAll() leaves the dead pointers in the list; clearing must come before the new
        // recipes are added and the signal is sent.
        m_timeRecipes.clear();
        m_libraryRecipes.clear();
        // Names count from 1: six recipes are called "Recipe 1" to "Recipe 6".
        for (int i = 0; i < timeRecipes; ++i)
            m_timeRecipes.append(new TimeRecipe(QStringLiteral("Recipe %1").arg(i + 1), this));
        for (int i = 0; i < libraryRecipes; ++i)
            m_libraryRecipes.append(new LibraryRecipe(grammagesEach, this));
        // Sent once, after both lists are complete, so a slot never sees a half-built state.
        emit timeRecipeListChanged();
    }

    // Copies the list but not the recipes; the copy keeps its length after a replacement, yet its
    // pointers are no longer valid.
    QList<TimeRecipe*> timeRecipeList() const { return m_timeRecipes; }
    QList<LibraryRecipe*> libraryRecipeList() const { return m_libraryRecipes; }
    // Gives QML access to the member list itself rather than a copy, so the result must not
    // outlive this object.
    QQmlListProperty<TimeRecipe> installedRecipeList() { return QQmlListProperty<TimeRecipe>(this, &m_timeRecipes); }
    int currentTimeRecipeCount() const { return m_timeRecipes.size(); }

    int currentTimeRecipeIndex() const { return m_timeIndex; }
    int currentLibraryRecipeIndex() const { return m_libraryIndex; }
    // Gives 0 when the library index selects no recipe.
    int currentLibraryGrammageCount() const
    {
        return (m_libraryIndex >= 0 && m_libraryIndex < m_libraryRecipes.size())
            ? m_libraryRecipes.at(m_libraryIndex)->grammageCount() : 0;
    }
    int currentLibraryGrammageIndex() const
    {
        // Fits the stored index to the current recipe: with 2 grammages a stored 5 gives min(1, 5)
        // = 1. With none, min(-1, 5) = -1 is lifted to 0, so a 0 does not prove that a grammage
        // exists.
        return qMax(0, qMin(currentLibraryGrammageCount() - 1, m_grammageIndex));
    }
    // The index as it was set, before currentLibraryGrammageIndex() fits it to the recipe.
    int storedLibraryGrammageIndex() const { return m_grammageIndex; }
    int currentMotorSpeed() const { return 1500; }
    int classicModeMotorSpeed() const { return 1500; }
    // Null when the list is empty or the index lies outside it, for example after
    // setRecipeCounts() has shortened the list.
    TimeRecipe* currentTimeRecipe() const
    {
        return (m_timeIndex >= 0 && m_timeIndex < m_timeRecipes.size()) ? m_timeRecipes.at(m_timeIndex) : nullptr;
    }
    LibraryRecipe* currentLibraryRecipe() const
    {
        return (m_libraryIndex >= 0 && m_libraryIndex < m_libraryRecipes.size()) ? m_libraryRecipes.at(m_libraryIndex)
                                                                                 : nullptr;
    }
    LibraryGrammage* currentLibraryRecipeGrammage() const
    {
        const LibraryRecipe* recipe = currentLibraryRecipe();
        // The stored index goes in without the fitting above; grammage() does the range check and
        // returns null if it is too large.
        return recipe ? recipe->grammage(m_grammageIndex) : nullptr;
    }
    // The stand-in knows no modes: every grind counts for the classic recipe.
    QString currentRecipeUuid() const { return QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f"); }
    int classicModeGrindingSize() const { return m_classicModeGrindingSize; }
    // Shares its field with the classic mode size, which is why the setter has to signal both
    // properties.
    int currentGrindingSize() const { return m_classicModeGrindingSize; }

    void setCurrentTimeRecipeIndex(int index)
    {
        if (index == m_timeIndex)
            return;
        // Caps the index at the last entry: with 6 recipes a 9 becomes 5. On an empty list the
        // result is -1, for which currentTimeRecipe() returns null.
        m_timeIndex = qMin(index, m_timeRecipes.size() - 1);
        emit currentTimeRecipeIndexChanged();
    }
    void setCurrentLibraryRecipeIndex(int index)
    {
        if (index == m_libraryIndex)
            return;
        // Stored without a cap, unlike the time recipe index; the getters check the range when
        // they use it.
        m_libraryIndex = index;
        emit currentLibraryIndexChanged();
    }
    void setCurrentLibraryGrammageIndex(int index)
    {
        if (index == m_grammageIndex)
            return;
        // Also stored as given, because the valid range depends on the library recipe selected at
        // the time of reading.
        m_grammageIndex = index;
        emit currentLibraryGrammageIndexChanged();
    }
    void setClassicModeGrindingSize(int size)
    {
        if (size == m_classicModeGrindingSize)
            return;
        m_classicModeGrindingSize = size;
        emit classicModeGrindingSizeChanged(size);
        // Needed because QML bindings on currentGrindingSize listen to this signal and not to the
        // classic mode one.
        emit currentGrindingSizeChanged();
    }

    Q_INVOKABLE bool factoryReset()
    {
        Standins::record(QStringLiteral("RecipeControl::factoryReset"));
        // The lists are rebuilt before the indices move, so slots of the index signals already
        // find the new recipes. All recipe pointers from before the call are invalid afterwards.
        setRecipeCounts(6, 3, 2);
        // Emits only if the index was not 0 already; timeRecipeListChanged() has been sent in
        // either case.
        setCurrentTimeRecipeIndex(0);
        setCurrentLibraryRecipeIndex(0);
        return true;
    }

public slots:
    void processMainStateChanged() { Standins::record(QStringLiteral("RecipeControl::processMainStateChanged")); }

signals:
    void timeRecipeListChanged();
    void currentTimeRecipeIndexChanged();
    void currentLibraryIndexChanged();
    void currentLibraryGrammageIndexChanged();
    void currentMotorSpeedChanged();
    void currentGrindingSizeChanged();
    void classicModeGrindingSizeChanged(int nGrindingSize);
    void startDelayedAgsa();

private:
    QList<TimeRecipe*> m_timeRecipes;
    QList<LibraryRecipe*> m_libraryRecipes;
    int m_timeIndex = 0;
    int m_libraryIndex = 0;
    int m_grammageIndex = 0;
    int m_classicModeGrindingSize = 100;
};
