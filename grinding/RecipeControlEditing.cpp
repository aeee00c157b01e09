// Creating, adding, editing, deleting and calibrating recipes and grammage notes, with the
// database's recipe rows and audit events.
#include "RecipeControl.h"

#include "GrindController.h"
#include "GrindingLog.h"
#include "SqliteInterface.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <limits>

// The time editor's longest dosing time is one step below the longest grind.
static_assert(Recipe::MaxDosingTimeMs == GrindController::MaxGrindDurationMs - Recipe::MinDosingTimeMs,
              "dosing time range");

namespace {

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Joined, not substituted: a name holding "%1" stays as it is.
QString contextText(const QStringList& items)
{
    return items.join(QLatin1Char('/'));
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

bool RecipeControl::isRecipeUuid(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return text.size() == 36 && form.match(text).hasMatch();
}

// Recipe names reach the database only as bound values (SqliteInterface::changeRecipe).
void RecipeControl::writeTimeRecipeRow(const TimeRecipe* recipe)
{
    if (!m_sqliteInterface || recipe->uuid().isEmpty())
        return;
    m_sqliteInterface->changeRecipe(recipe->uuid(), recipe->recipeName(),
                                    recipe->recipeIconOn() ? recipe->portaFilterIndex() + 1 : 0,
                                    ZyrSqliteTypes::SqliteRecipeMode_TIME);
}

void RecipeControl::writeLibraryRecipeRow(const LibraryRecipe* recipe)
{
    if (!m_sqliteInterface || recipe->uuid().isEmpty())
        return;
    m_sqliteInterface->changeRecipe(recipe->uuid(), recipe->beanName(), 0, ZyrSqliteTypes::SqliteRecipeMode_LIBRARY);
}

void RecipeControl::addRecipeEvent(ZyrSqliteTypes::SqliteEventTypes event, const QString& uuid, const QString& context)
{
    if (m_sqliteInterface)
        m_sqliteInterface->addEvent(event, uuid, ZyrSqliteTypes::SqliteNotificationType_UNKNOWN, context);
}

// A recipe keeps its identity for good: grinds and names in the database follow the recipe,
// never its position in the list. Only a recipe without a usable one gets one here: the
// uuid of its slot while no other recipe holds it (files of older programs), else a new one.
void RecipeControl::resetTimeRecipeUuids()
{
    QSet<QString> taken;
    for (const TimeRecipe* recipe : qAsConst(m_timeRecipes))
        if (isRecipeUuid(recipe->uuid()))
            taken.insert(recipe->uuid());
    QSet<QString> seen;
    for (int i = 0; i < m_timeRecipes.size(); ++i) {
        TimeRecipe* recipe = m_timeRecipes.at(i);
        if (isRecipeUuid(recipe->uuid()) && !seen.contains(recipe->uuid())) {
            seen.insert(recipe->uuid());
            continue;
        }
        const QString slot = timeSlotUuid(i + 1);
        const QString uuid = !slot.isEmpty() && !taken.contains(slot) ? slot : freshUuid();
        recipe->setUuid(uuid);
        taken.insert(uuid);
        seen.insert(uuid);
    }
}

void RecipeControl::resetTimeRecipeNames()
{
    for (int i = 0; i < m_timeRecipes.size(); ++i)
        if (m_timeRecipes.at(i)->recipeName().isEmpty())
            m_timeRecipes.at(i)->setRecipeName(QStringLiteral("Recipe %1").arg(i + 1));
}

void RecipeControl::ensureConsistentDbRecipes()
{
    for (const TimeRecipe* recipe : qAsConst(m_timeRecipes))
        writeTimeRecipeRow(recipe);
    for (const LibraryRecipe* recipe : qAsConst(m_libraryRecipes))
        writeLibraryRecipeRow(recipe);
}

bool RecipeControl::uuidInUse(const QString& uuid) const
{
    for (const TimeRecipe* recipe : qAsConst(m_timeRecipes))
        if (recipe->uuid() == uuid)
            return true;
    return false;
}

// "Recipe %1" after the number of recipes, or the next number no recipe is named after:
// two recipes of one name could not be told apart in the statistics.
QString RecipeControl::freeTimeRecipeName() const
{
    QSet<QString> names;
    for (const TimeRecipe* recipe : qAsConst(m_timeRecipes))
        names.insert(recipe->recipeName());
    for (int number = m_timeRecipes.size() + 1;; ++number) {
        const QString name = QStringLiteral("Recipe %1").arg(number);
        if (!names.contains(name))
            return name;
    }
}

TimeRecipe* RecipeControl::createTimeRecipe()
{
    if (m_timeRecipes.size() >= MaxTimeRecipesNum)
        return nullptr;
    auto* recipe = new TimeRecipe(false, nullptr);
    recipe->setRecipeName(freeTimeRecipeName());
    return recipe;
}

int RecipeControl::addTimeRecipe(TimeRecipe* pRecipe)
{
    if (!pRecipe || m_timeRecipes.size() >= MaxTimeRecipesNum || m_timeRecipes.contains(pRecipe))
        return -1;
    QQmlEngine::setObjectOwnership(pRecipe, QQmlEngine::CppOwnership);
    pRecipe->setParent(this);
    pRecipe->setPersisted(true);
    // Never a slot's uuid: a deleted recipe's grinds may carry it.
    if (!isRecipeUuid(pRecipe->uuid()) || uuidInUse(pRecipe->uuid()))
        pRecipe->setUuid(freshUuid());
    m_timeRecipes.append(pRecipe);
    resetTimeRecipeNames();
    saveRecipes();
    emit timeRecipeListChanged();
    // A new recipe is a new row: its grinds are its own, never those of a deleted one.
    writeTimeRecipeRow(pRecipe);
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_ADD, pRecipe->uuid(), pRecipe->recipeName());
    return m_timeRecipes.size() - 1;
}

void RecipeControl::editTimeRecipe(TimeRecipe* pRecipe, int nDosingTimeMs, int nGrindingSize, int nMotorSpeed,
                                   int nPortaFilterIndex, bool bIconOn, bool bShowCoarseness, QString strRecipeName,
                                   bool bShowRecipeName)
{
    if (!pRecipe || !m_timeRecipes.contains(pRecipe))
        return;
    const int oldSize = currentGrindingSize();

    // The recipe holds each value to its range; a dosing time of no time grinds for the
    // shortest one the editor offers.
    pRecipe->setDosingTimeMs(nDosingTimeMs);
    pRecipe->setGrindingSize(nGrindingSize);
    pRecipe->setMotorSpeed(nMotorSpeed);
    pRecipe->setPortaFilterIndex(nPortaFilterIndex);
    pRecipe->setRecipeIconOn(bIconOn);
    pRecipe->setShowCoarseness(bShowCoarseness);
    pRecipe->setRecipeName(strRecipeName);
    pRecipe->setShowRecipeName(bShowRecipeName);
    if (pRecipe->recipeName().isEmpty())
        resetTimeRecipeNames();
    emit timeRecipeListChanged();

    writeTimeRecipeRow(pRecipe);
    const QString context = contextText({ strRecipeName, QString::number(nDosingTimeMs), QString::number(nGrindingSize),
                                          QString::number(nMotorSpeed), QString::number(nPortaFilterIndex),
                                          flag(bIconOn), flag(bShowCoarseness), strRecipeName, flag(bShowRecipeName) });
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_CHANGE, pRecipe->uuid(), context);

    saveRecipes();
    if (currentGrindingSize() != oldSize)
        emit currentGrindingSizeChanged();
}

void RecipeControl::deleteTimeRecipe(int nIndex)
{
    if (m_timeRecipes.size() <= 1 || nIndex < 0 || nIndex >= m_timeRecipes.size())
        return;
    const Selection before = selection();
    TimeRecipe* removed = m_timeRecipes.takeAt(nIndex);
    emit timeRecipeListChanged();
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_DELETE, removed->uuid(),
                   QStringLiteral("Recipe %1").arg(nIndex + 1));

    // The recipes behind the gap keep their identities: their grinds stay theirs.
    resetTimeRecipeNames();
    saveRecipes();
    removed->deleteLater();

    // A selection at or behind the gap goes to the recipe that moved into it (the new last one
    // when the last was deleted), announced even where the index stays; one before it stays.
    if (m_currentTimeRecipeIndex >= nIndex)
        selectTimeRecipe(qMin(nIndex, m_timeRecipes.size() - 1), before);
}

LibraryRecipe* RecipeControl::createLibraryRecipe()
{
    if (m_libraryRecipes.size() >= MaxLibraryRecipesNum)
        return nullptr;
    auto* recipe = new LibraryRecipe(false, nullptr);
    recipe->setUuid(freshUuid());
    recipe->setBeanName(QStringLiteral("Bean %1").arg(m_libraryRecipes.size()));
    return recipe;
}

int RecipeControl::addLibraryRecipe(LibraryRecipe* pRecipe)
{
    if (!pRecipe || m_libraryRecipes.size() >= MaxLibraryRecipesNum)
        return -1;
    if (m_libraryRecipes.contains(pRecipe)) {
        qCWarning(lcGrinding) << "Cannot add recipe" << pRecipe << "as it was already added.";
        return -1;
    }
    QQmlEngine::setObjectOwnership(pRecipe, QQmlEngine::CppOwnership);
    pRecipe->setParent(this);
    pRecipe->setPersisted(true);
    m_libraryRecipes.append(pRecipe);
    sortLibraryRecipes();
    emit libraryRecipeListChanged();
    saveRecipes();
    writeLibraryRecipeRow(pRecipe);
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_ADD, pRecipe->uuid(), pRecipe->beanName());
    return m_libraryRecipes.indexOf(pRecipe);
}

void RecipeControl::editLibraryRecipe(LibraryRecipe* pRecipe, QString strBeanName, int nGrindingSize, int nMotorSpeed)
{
    if (!pRecipe)
        return;
    const int oldSize = currentGrindingSize();
    pRecipe->setBeanName(strBeanName);
    pRecipe->setGrindingSize(nGrindingSize);
    pRecipe->setMotorSpeed(nMotorSpeed);
    sortLibraryRecipes();
    emit libraryRecipeListChanged();

    writeLibraryRecipeRow(pRecipe);
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_CHANGE, pRecipe->uuid(),
                   contextText({ strBeanName, QString::number(nGrindingSize), QString::number(nMotorSpeed) }));

    saveRecipes();
    processMainStateChanged();
    if (currentGrindingSize() != oldSize)
        emit currentGrindingSizeChanged();
}

void RecipeControl::calibrateLibraryRecipe(LibraryRecipe* pRecipe, int nFirstGrindDurationMs, int nFirstGrindAmountMg,
                                           int nSecondGrindDurationMs, int nSecondGrindAmountMg)
{
    if (!pRecipe)
        return;
    if (nFirstGrindDurationMs == nSecondGrindDurationMs) {
        qCWarning(lcGrinding) << "Cannot calibrate recipe, grind duration is implausible";
        return;
    }
    // Differences in 64 bits: amounts and durations of opposite sign must not overflow.
    const double slope = double(qint64(nSecondGrindAmountMg) - nFirstGrindAmountMg)
        / double(qint64(nSecondGrindDurationMs) - nFirstGrindDurationMs);
    // Test grinds far apart in amount give an offset beyond int: held at the int range.
    const double exactOffset = std::trunc(std::fma(-double(nFirstGrindDurationMs), slope, double(nFirstGrindAmountMg)));
    const int offset
        = int(qBound(double(std::numeric_limits<int>::min()), exactOffset, double(std::numeric_limits<int>::max())));
    qCDebug(lcGrinding) << "Calibrated recipe" << pRecipe << "with slope" << slope << "offset" << offset;
    qCDebug(lcGrinding) << "  first: duration =" << nFirstGrindDurationMs << "ms, amount =" << nFirstGrindAmountMg
                        << "mg";
    qCDebug(lcGrinding) << "  second: duration =" << nSecondGrindDurationMs << "ms, amount = " << nSecondGrindAmountMg
                        << "mg";
    pRecipe->setCalibrationSlope(slope);
    pRecipe->setCalibrationOffset(offset);
    saveRecipes();
}

void RecipeControl::deleteLibraryRecipe(int nRecipeIndex)
{
    if (m_libraryRecipes.size() <= 1 || nRecipeIndex < 0 || nRecipeIndex >= m_libraryRecipes.size())
        return;
    const Selection before = selection();
    LibraryRecipe* removed = m_libraryRecipes.takeAt(nRecipeIndex);
    emit libraryRecipeListChanged();
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_DELETE, removed->uuid(), removed->beanName());
    saveRecipes();
    removed->deleteLater();

    // The selection stays on its bean, or moves to the nearest one.
    if (m_currentLibraryRecipeIndex > nRecipeIndex)
        selectLibraryRecipe(m_currentLibraryRecipeIndex - 1, before);
    else if (m_currentLibraryRecipeIndex == nRecipeIndex)
        selectLibraryRecipe(qMin(nRecipeIndex, m_libraryRecipes.size() - 1), before);
}

LibraryGrammage* RecipeControl::createLibraryGrammage(LibraryRecipe* pRecipe)
{
    if (!pRecipe || pRecipe->grammagesNum() >= MaxLibraryGrammageNum)
        return nullptr;
    auto* note = new LibraryGrammage(false, nullptr);
    note->setUuid(freshUuid());
    return note;
}

int RecipeControl::addLibraryGrammage(LibraryRecipe* pRecipe, LibraryGrammage* pGrammage)
{
    if (!pRecipe || !pGrammage || pRecipe->grammagesNum() >= MaxLibraryGrammageNum)
        return -1;
    if (pRecipe->grammages().contains(pGrammage)) {
        qCWarning(lcGrinding) << "Cannot add grammage" << pGrammage << "to recipe" << pRecipe
                              << "as it was already added.";
        return -1;
    }
    QQmlEngine::setObjectOwnership(pGrammage, QQmlEngine::CppOwnership);
    pGrammage->setPersisted(true);
    const int oldCount = currentLibraryGrammageCount();
    // The note goes with its recipe.
    pRecipe->addGrammage(pGrammage);
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_CHANGE, pRecipe->uuid(),
                   QStringLiteral("new grammage/%1/%2").arg(pGrammage->grammageMg()).arg(pGrammage->dosingTimeMs()));
    saveRecipes();
    if (currentLibraryGrammageCount() != oldCount)
        emit currentLibraryGrammageCountChanged();
    return pRecipe->grammagesNum() - 1;
}

void RecipeControl::editLibraryGrammage(LibraryRecipe* pRecipe, LibraryGrammage* pGrammage, int nIcon, int nGrammageMg,
                                        int nDosingTimeMs)
{
    if (!pGrammage)
        return;
    pGrammage->setIcon(LibraryGrammage::boundedIcon(nIcon));
    pGrammage->setGrammageMg(nGrammageMg);
    pGrammage->setDosingTimeMs(nDosingTimeMs);
    if (pRecipe)
        addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_CHANGE, pRecipe->uuid(),
                       QStringLiteral("grammage change/%1/%2/%3").arg(nGrammageMg).arg(nDosingTimeMs).arg(nIcon));
    saveRecipes();
}

void RecipeControl::deleteLibraryGrammage(LibraryRecipe* pRecipe, int nGrammageIndex)
{
    qCInfo(lcGrinding) << "RecipeControl::deleteLibraryGrammage() index" << nGrammageIndex;
    if (!pRecipe || nGrammageIndex < 0 || nGrammageIndex >= pRecipe->grammagesNum())
        return;
    LibraryGrammage::List notes = pRecipe->grammages();
    notes.takeAt(nGrammageIndex)->deleteLater();
    pRecipe->setGrammages(notes);
    if (nGrammageIndex >= notes.size())
        setCurrentLibraryGrammageIndex(notes.size() - 1);
    addRecipeEvent(ZyrSqliteTypes::SqliteEventType_RECIPE_CHANGE, pRecipe->uuid(),
                   QStringLiteral("delete grammage/%1").arg(nGrammageIndex));
    saveRecipes();
    emit currentLibraryGrammageCountChanged();
}
