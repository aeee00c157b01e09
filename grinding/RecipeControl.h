#pragma once

#include "GrindPeers.h"
#include "LibraryGrammage.h"
#include "LibraryRecipe.h"
#include "RecipeItem.h"
#include "TimeRecipe.h"
#include "ZyrSqliteTypes.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

class NotificationCenter;
class SqliteInterface;

// The recipe model: the time recipes, the library recipes with their grammage notes and the
// classic-mode values, the selection in each mode, and the motor speed, grind size and
// recipe identity that apply in the current main mode. Recipes are kept in
// "/config/ZyrRecipes.json" (RecipeControlFile.cpp); edits are mirrored into the database's
// recipe rows and event log (RecipeControlEditing.cpp).
class RecipeControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<TimeRecipe> installedRecipeList READ installedRecipeList NOTIFY timeRecipeListChanged)
    Q_PROPERTY(
        QQmlListProperty<LibraryRecipe> installedLibraryList READ installedLibraryList NOTIFY libraryRecipeListChanged)
    Q_PROPERTY(int maxTimeRecipesNum READ maxTimeRecipesNum CONSTANT)
    Q_PROPERTY(int currentTimeRecipeCount READ currentTimeRecipeCount NOTIFY timeRecipeListChanged)
    Q_PROPERTY(int currentTimeRecipeIndex READ currentTimeRecipeIndex WRITE setCurrentTimeRecipeIndex NOTIFY
                   currentTimeRecipeIndexChanged)
    Q_PROPERTY(int maxLibraryRecipesNum READ maxLibraryRecipesNum CONSTANT)
    Q_PROPERTY(int currentLibraryRecipeIndex READ currentLibraryRecipeIndex WRITE setCurrentLibraryRecipeIndex NOTIFY
                   currentLibraryIndexChanged)
    Q_PROPERTY(int maxLibraryGrammageNum READ maxLibraryGrammageNum CONSTANT)
    Q_PROPERTY(
        int currentLibraryGrammageCount READ currentLibraryGrammageCount NOTIFY currentLibraryGrammageCountChanged)
    Q_PROPERTY(int currentLibraryGrammageIndex READ currentLibraryGrammageIndex WRITE setCurrentLibraryGrammageIndex
                   NOTIFY currentLibraryGrammageIndexChanged)
    Q_PROPERTY(int currentGrindingSize READ currentGrindingSize NOTIFY currentGrindingSizeChanged)
    Q_PROPERTY(int classicModeMotorSpeed READ classicModeMotorSpeed WRITE setClassicModeMotorSpeed NOTIFY
                   classicModeMotorSpeedChanged)
    Q_PROPERTY(int classicModeGrindingSize READ classicModeGrindingSize NOTIFY classicModeGrindingSizeChanged)
    Q_PROPERTY(int currentMotorSpeed READ currentMotorSpeed NOTIFY currentMotorSpeedChanged)

public:
    static constexpr int MaxTimeRecipesNum = 6;
    static constexpr int MaxLibraryRecipesNum = 20;
    static constexpr int MaxLibraryGrammageNum = 6;
    static constexpr int CurrentConfigVersion = 4;
    // A recipe file the program writes stays below 64 KiB; far larger ones are refused.
    static constexpr qint64 MaxRecipeFileBytes = 64 * 1024 * 1024;
    // Motor speeds and grind sizes that the editors may set.
    static constexpr int MinMotorSpeed = Recipe::MinMotorSpeed;
    static constexpr int MaxMotorSpeed = Recipe::MaxMotorSpeed;
    static constexpr int MinGrindingSize = Recipe::MinGrindingSize;
    static constexpr int MaxGrindingSize = Recipe::MaxGrindingSize;

    static const char* const ClassicUuid;
    static const char* const PurgeUuid;
    // The uuid of time recipe slot 1 to 6, empty outside.
    static QString timeSlotUuid(int slot);

    explicit RecipeControl(QObject* parent = nullptr);
    ~RecipeControl() override;

    static QString recipeFilePath();

    // Loads the recipe file (factory recipes when it is refused). The main mode comes from the
    // frame's view; recipe rows and audit events go to the database, a refused file is reported
    // to the notification centre. The database and the centre may be null.
    void create(SqliteInterface* sqliteInterface, NotificationCenter* notificationCenter, const GrindFramePeer* frame);

    int maxTimeRecipesNum() const { return MaxTimeRecipesNum; }
    int maxLibraryRecipesNum() const { return MaxLibraryRecipesNum; }
    int maxLibraryGrammageNum() const { return MaxLibraryGrammageNum; }

    QQmlListProperty<TimeRecipe> installedRecipeList();
    QQmlListProperty<LibraryRecipe> installedLibraryList();
    QList<TimeRecipe*> timeRecipeList() const { return m_timeRecipes; }
    QList<LibraryRecipe*> libraryRecipeList() const { return m_libraryRecipes; }
    int currentTimeRecipeCount() const { return m_timeRecipes.size(); }

    int currentTimeRecipeIndex() const { return m_currentTimeRecipeIndex; }
    int currentLibraryRecipeIndex() const { return m_currentLibraryRecipeIndex; }
    int currentLibraryGrammageCount() const;
    int currentLibraryGrammageIndex() const;
    void setCurrentTimeRecipeIndex(int index);
    void setCurrentLibraryRecipeIndex(int index);
    void setCurrentLibraryGrammageIndex(int index);

    TimeRecipe* currentTimeRecipe() const;
    LibraryRecipe* currentLibraryRecipe() const;
    LibraryGrammage* currentLibraryRecipeGrammage() const;

    // What applies in the current main mode; -1 and an empty uuid where nothing does.
    int currentMotorSpeed() const;
    int currentGrindingSize() const;
    QString currentRecipeUuid() const;

    int classicModeMotorSpeed() const { return m_classicModeMotorSpeed; }
    int classicModeGrindingSize() const { return m_classicModeGrindingSize; }
    // A speed from QML is held to the editors' range.
    void setClassicModeMotorSpeed(int motorSpeed);
    void setClassicModeGrindingSize(int grindingSize);
    Q_INVOKABLE void saveClassicModeData(int nGrindingSize, int nMotorSpeed, bool bMoveAgsa);

    int configVersion() const { return m_configVersion; }
    void setConfigVersion(int version);

    void sortLibraryRecipes();
    static bool libraryRecipeLessThan(const LibraryRecipe* a, const LibraryRecipe* b);
    // Takes every recipe out of both lists and releases it later; announces nothing.
    void clearRecipes();

    // The recipe file (RecipeControlFile.cpp).
    // The file's content as saveRecipes writes it.
    QJsonObject recipeDocument() const;
    Q_INVOKABLE bool saveRecipes();
    bool loadRecipes();
    void oneTimeConverter();
    void setFactoryTimeRecipeList();
    void setFactoryLibraryRecipeList();
    // False when the factory recipes could not be saved.
    Q_INVOKABLE bool factoryReset();

    // Editing and the database (RecipeControlEditing.cpp).
    Q_INVOKABLE TimeRecipe* createTimeRecipe();
    Q_INVOKABLE int addTimeRecipe(TimeRecipe* pRecipe);
    Q_INVOKABLE void editTimeRecipe(TimeRecipe* pRecipe, int nDosingTimeMs, int nGrindingSize, int nMotorSpeed,
                                    int nPortaFilterIndex, bool bIconOn, bool bShowCoarseness, QString strRecipeName,
                                    bool bShowRecipeName);
    Q_INVOKABLE void deleteTimeRecipe(int nIndex);
    Q_INVOKABLE LibraryRecipe* createLibraryRecipe();
    Q_INVOKABLE int addLibraryRecipe(LibraryRecipe* pRecipe);
    Q_INVOKABLE void editLibraryRecipe(LibraryRecipe* pRecipe, QString strBeanName, int nGrindingSize, int nMotorSpeed);
    Q_INVOKABLE void calibrateLibraryRecipe(LibraryRecipe* pRecipe, int nFirstGrindDurationMs, int nFirstGrindAmountMg,
                                            int nSecondGrindDurationMs, int nSecondGrindAmountMg);
    Q_INVOKABLE void deleteLibraryRecipe(int nRecipeIndex);
    Q_INVOKABLE LibraryGrammage* createLibraryGrammage(LibraryRecipe* pRecipe);
    Q_INVOKABLE int addLibraryGrammage(LibraryRecipe* pRecipe, LibraryGrammage* pGrammage);
    Q_INVOKABLE void editLibraryGrammage(LibraryRecipe* pRecipe, LibraryGrammage* pGrammage, int nIcon, int nGrammageMg,
                                         int nDosingTimeMs);
    Q_INVOKABLE void deleteLibraryGrammage(LibraryRecipe* pRecipe, int nGrammageIndex);

    // Gives each time recipe without a usable, unique uuid one; uuids never move between
    // recipes.
    void resetTimeRecipeUuids();
    void resetTimeRecipeNames();
    // Every recipe's row with its current name.
    void ensureConsistentDbRecipes();
    // The canonical form: 36 characters, lower-case hexadecimal groups 8-4-4-4-12.
    static bool isRecipeUuid(const QString& text);

public slots:
    void processMainStateChanged();

signals:
    void timeRecipeListChanged();
    void libraryRecipeListChanged();
    void currentTimeRecipeIndexChanged();
    void currentLibraryIndexChanged();
    void currentLibraryGrammageCountChanged();
    void currentLibraryGrammageIndexChanged();
    void currentGrindingSizeChanged();
    void currentMotorSpeedChanged();
    void classicModeMotorSpeedChanged(int nMotorSpeed);
    void classicModeGrindingSizeChanged(int nGrindingSize);
    void configVersionChanged();
    void startDelayedAgsa();

private:
    GrindFramePeer::Mode currentMode() const;
    // What the selection showed before a change, so that only real changes are announced.
    struct Selection
    {
        int grindingSize;
        int grammageCount;
        int grammageIndex;
    };
    Selection selection() const;
    // Select and announce the index even when it stays the same (after a deletion another
    // recipe may stand there now).
    void selectTimeRecipe(int index, const Selection& before);
    void selectLibraryRecipe(int index, const Selection& before);
    void writeTimeRecipeRow(const TimeRecipe* recipe);
    void writeLibraryRecipeRow(const LibraryRecipe* recipe);
    void addRecipeEvent(ZyrSqliteTypes::SqliteEventTypes event, const QString& uuid, const QString& context);
    QString freeTimeRecipeName() const;
    bool uuidInUse(const QString& uuid) const;
    void resetLibraryUuids();
    void reportRefusedFile();

    const GrindFramePeer* m_frame = nullptr;
    SqliteInterface* m_sqliteInterface = nullptr;
    NotificationCenter* m_notificationCenter = nullptr;
    QList<TimeRecipe*> m_timeRecipes;
    QList<LibraryRecipe*> m_libraryRecipes;
    int m_currentTimeRecipeIndex = 0;
    int m_currentLibraryRecipeIndex = 0;
    int m_libraryGrammageIndex = 0;
    int m_classicModeMotorSpeed = 1500;
    int m_classicModeGrindingSize = 100;
    int m_configVersion = 0;
};
