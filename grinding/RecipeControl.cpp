// The recipe model: lists, selection, the values of the current main mode and the classic
// mode's data.
#include "RecipeControl.h"

#include "GrindingLog.h"
#include "RootPath.h"
#include "StoreChanged.h"

#include <QtGlobal>

#include <algorithm>

// Fixed identities for the two modes that run without a recipe object; currentRecipeUuid returns
// them in classic and purge mode.
const char* const RecipeControl::ClassicUuid = "52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f";
const char* const RecipeControl::PurgeUuid = "43a3a2dc-25ca-4868-ac88-590150cb599a";

namespace {

// The database's master script has a row for each of these; both must agree.
const char* const TimeSlotUuids[RecipeControl::MaxTimeRecipesNum] = {
    "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf", "a58a9991-49c8-4efa-afb8-3b75f85d4f1f",
    "d99006ac-a8f4-415a-96f0-7067373fd8d8", "d03abbec-1b89-4661-af39-cfaf1aab8e4d",
    "d812779f-431b-44c1-ac2f-82ca9471ea40", "6db9c354-eb34-4e5d-8220-a152cb8c5e0c",
};

// Turns an index that fits no item, such as -1 or any index into an empty list, into null. The
// selection getters rely on this, because a stored index may lie outside its list.
template <typename T>
T* itemAt(const QList<T*>& list, int index)
{
    return (index >= 0 && index < list.size()) ? list.at(index) : nullptr;
}

} // namespace

QString RecipeControl::timeSlotUuid(int slot)
{
    if (slot < 1 || slot > MaxTimeRecipesNum)
        return QString();
    // Slots count from 1, the array from 0: slot 1 reads element 0 and slot 6 element 5, while 0
    // and 7 have been turned away above.
    return QLatin1String(TimeSlotUuids[slot - 1]);
}

RecipeControl::RecipeControl(QObject* parent)
    : QObject(parent)
{
    Runel::ensureExistingDirectory(recipeFilePath());
}

RecipeControl::~RecipeControl()
{
    clearRecipes();
}

QString RecipeControl::recipeFilePath()
{
    return Runel::rootedPath(QStringLiteral("/config/ZyrRecipes.json"));
}

// The pointers are stored before loading, since a refused file is reported through the
// notification centre. The destructor releases none of the three objects.
void RecipeControl::create(SqliteInterface* sqliteInterface, NotificationCenter* notificationCenter,
                           const GrindFramePeer* frame)
{
    m_sqliteInterface = sqliteInterface;
    m_notificationCenter = notificationCenter;
    m_frame = frame;
    if (!loadRecipes())
        factoryReset();
}

// Before create has set a frame the mode is Other, so speed and grind size read -1 and the uuid is
// empty.
GrindFramePeer::Mode RecipeControl::currentMode() const
{
    return m_frame ? m_frame->mode() : GrindFramePeer::Mode::Other;
}

// The property refers to the member list itself, not to a copy, so QML reads the current items;
// timeRecipeListChanged tells it when to read again.
QQmlListProperty<TimeRecipe> RecipeControl::installedRecipeList()
{
    return QQmlListProperty<TimeRecipe>(this, &m_timeRecipes);
}

QQmlListProperty<LibraryRecipe> RecipeControl::installedLibraryList()
{
    return QQmlListProperty<LibraryRecipe>(this, &m_libraryRecipes);
}

TimeRecipe* RecipeControl::currentTimeRecipe() const
{
    return itemAt(m_timeRecipes, m_currentTimeRecipeIndex);
}

LibraryRecipe* RecipeControl::currentLibraryRecipe() const
{
    return itemAt(m_libraryRecipes, m_currentLibraryRecipeIndex);
}

int RecipeControl::currentLibraryGrammageCount() const
{
    const LibraryRecipe* recipe = currentLibraryRecipe();
    return recipe ? recipe->grammagesNum() : 0;
}

// The stored index stays when the bean changes, so each bean shows the note at the same
// position when it has one.
int RecipeControl::currentLibraryGrammageIndex() const
{
    // With a stored index of 3, a bean with two notes gives min(1, 3) = 1. A bean without notes
    // gives min(-1, 3) = -1, which is raised to 0.
    return qMax(0, qMin(currentLibraryGrammageCount() - 1, m_libraryGrammageIndex));
}

LibraryGrammage* RecipeControl::currentLibraryRecipeGrammage() const
{
    const LibraryRecipe* recipe = currentLibraryRecipe();
    if (!recipe)
        return nullptr;
    const int index = currentLibraryGrammageIndex();
    // The index is 0 even when the bean has no notes, so it has to be checked against the count
    // before the vector is read.
    return index < recipe->grammagesNum() ? recipe->grammages().at(index) : nullptr;
}

// Looks only at the current mode's own selection. A missing recipe in time or library mode is
// logged as an error, whereas modes without a speed, purge among them, return -1 silently.
// processMainStateChanged relies on a negative value meaning no speed.
int RecipeControl::currentMotorSpeed() const
{
    switch (currentMode()) {
    case GrindFramePeer::Mode::Classic:
        return m_classicModeMotorSpeed;
    case GrindFramePeer::Mode::Time:
        if (const TimeRecipe* recipe = currentTimeRecipe())
            return recipe->motorSpeed();
        qCCritical(lcGrinding) << "RecipeControl::currentMotorSpeed() Current recipe" << m_currentTimeRecipeIndex
                               << "does not exist";
        return -1;
    case GrindFramePeer::Mode::Library:
        if (const LibraryRecipe* recipe = currentLibraryRecipe())
            return recipe->motorSpeed();
        qCCritical(lcGrinding) << "RecipeControl::currentMotorSpeed() Current library recipe"
                               << m_currentLibraryRecipeIndex << "does not exist";
        return -1;
    default:
        return -1;
    }
}

// Follows the mode in the same way as currentMotorSpeed. Selecting another library recipe while in
// time mode therefore leaves this value as it was, and the comparisons with an earlier Selection
// show no change.
int RecipeControl::currentGrindingSize() const
{
    switch (currentMode()) {
    case GrindFramePeer::Mode::Classic:
        return m_classicModeGrindingSize;
    case GrindFramePeer::Mode::Time:
        if (const TimeRecipe* recipe = currentTimeRecipe())
            return recipe->grindingSize();
        qCCritical(lcGrinding) << "RecipeControl::currentGrindingSize() Current recipe" << m_currentTimeRecipeIndex
                               << "does not exist";
        return -1;
    case GrindFramePeer::Mode::Library:
        if (const LibraryRecipe* recipe = currentLibraryRecipe())
            return recipe->grindingSize();
        qCCritical(lcGrinding) << "RecipeControl::currentGrindingSize() Current library recipe"
                               << m_currentLibraryRecipeIndex << "does not exist";
        return -1;
    default:
        return -1;
    }
}

QString RecipeControl::currentRecipeUuid() const
{
    switch (currentMode()) {
    case GrindFramePeer::Mode::Classic:
        return QLatin1String(ClassicUuid);
    case GrindFramePeer::Mode::Time: {
        const TimeRecipe* recipe = currentTimeRecipe();
        return recipe ? recipe->uuid() : QString();
    }
    case GrindFramePeer::Mode::Library: {
        const LibraryRecipe* recipe = currentLibraryRecipe();
        return recipe ? recipe->uuid() : QString();
    }
    case GrindFramePeer::Mode::Purge:
        return QLatin1String(PurgeUuid);
    default:
        return QString();
    }
}

// Has to be taken before an index or a list changes, because all three values are computed from
// them on each call.
RecipeControl::Selection RecipeControl::selection() const
{
    return { currentGrindingSize(), currentLibraryGrammageCount(), currentLibraryGrammageIndex() };
}

void RecipeControl::setCurrentTimeRecipeIndex(int index)
{
    if (index == m_currentTimeRecipeIndex)
        return;
    selectTimeRecipe(index, selection());
}

void RecipeControl::selectTimeRecipe(int index, const Selection& before)
{
    // An index past the end selects the last recipe: with six recipes, 9 becomes 5. An empty list
    // gives -1, which reads as no selection. The index is stored before the first signal, so that
    // handlers already get the new recipe.
    m_currentTimeRecipeIndex = qMin(index, m_timeRecipes.size() - 1);
    emit currentTimeRecipeIndexChanged();
    processMainStateChanged();
    emit currentMotorSpeedChanged();
    if (currentGrindingSize() != before.grindingSize)
        emit currentGrindingSizeChanged();
}

void RecipeControl::setCurrentLibraryRecipeIndex(int index)
{
    if (index == m_currentLibraryRecipeIndex)
        return;
    selectLibraryRecipe(index, selection());
}

// The index is stored as given; one outside the list reads as no recipe, with a note count of 0.
void RecipeControl::selectLibraryRecipe(int index, const Selection& before)
{
    m_currentLibraryRecipeIndex = index;
    emit currentLibraryIndexChanged();
    if (currentLibraryGrammageCount() != before.grammageCount)
        emit currentLibraryGrammageCountChanged();
    // The visible note position can move although the stored one does not. With stored position 4,
    // changing from a bean with six notes to one with three moves it from 4 to 2; a bean with five
    // notes keeps 4 and announces just the count.
    if (currentLibraryGrammageIndex() != before.grammageIndex)
        emit currentLibraryGrammageIndexChanged();
    processMainStateChanged();
    emit currentMotorSpeedChanged();
    if (currentGrindingSize() != before.grindingSize)
        emit currentGrindingSizeChanged();
}

void RecipeControl::setCurrentLibraryGrammageIndex(int index)
{
    // Compares with the stored position, not the visible one. If 3 is stored and a bean with two
    // notes shows 1, setting 1 is still taken and then applies to the other beans too.
    if (index == m_libraryGrammageIndex)
        return;
    const int oldSize = currentGrindingSize();
    m_libraryGrammageIndex = index;
    emit currentLibraryGrammageIndexChanged();
    processMainStateChanged();
    if (currentGrindingSize() != oldSize)
        emit currentGrindingSizeChanged();
}

void RecipeControl::setClassicModeMotorSpeed(int motorSpeed)
{
    const int speed = qBound(MinMotorSpeed, motorSpeed, MaxMotorSpeed);
    Runel::storeChanged(this, m_classicModeMotorSpeed, speed, &RecipeControl::classicModeMotorSpeedChanged);
}

// Stores the size as given; saveClassicModeData bounds it before calling here.
void RecipeControl::setClassicModeGrindingSize(int grindingSize)
{
    Runel::storeChanged(this, m_classicModeGrindingSize, grindingSize, &RecipeControl::classicModeGrindingSizeChanged);
}

void RecipeControl::setConfigVersion(int version)
{
    Runel::storeChanged(this, m_configVersion, version, &RecipeControl::configVersionChanged);
}

void RecipeControl::processMainStateChanged()
{
    switch (currentMode()) {
    case GrindFramePeer::Mode::Classic:
        // Passes the present values back in, which bounds them and writes the recipe file; false
        // keeps the AGSA from being started.
        saveClassicModeData(m_classicModeGrindingSize, m_classicModeMotorSpeed, false);
        break;
    case GrindFramePeer::Mode::Time:
    case GrindFramePeer::Mode::Library: {
        // Classic mode takes over the speed of the recipe used last; without a selected
        // recipe there is none, and the classic speed stays.
        const int speed = currentMotorSpeed();
        // A -1 passed on would be bounded to MinMotorSpeed and replace the classic speed. The
        // speed taken over here is not written to the file in this step.
        if (speed >= 0)
            setClassicModeMotorSpeed(speed);
        break;
    }
    default:
        break;
    }
    emit currentGrindingSizeChanged();
}

void RecipeControl::saveClassicModeData(int nGrindingSize, int nMotorSpeed, bool bMoveAgsa)
{
    // Read before the setter overwrites it, to tell below whether the size really changed.
    const int oldSize = m_classicModeGrindingSize;
    const int grindingSize = qBound(MinGrindingSize, nGrindingSize, MaxGrindingSize);
    setClassicModeGrindingSize(grindingSize);
    setClassicModeMotorSpeed(nMotorSpeed);
    saveRecipes();
    // Compares the bounded size, so a request beyond the range starts no movement when the size
    // already stands at that limit. Values are stored and saved before the signal, so its handlers
    // see the new size.
    if (bMoveAgsa && grindingSize != oldSize) {
        emit startDelayedAgsa();
        emit currentGrindingSizeChanged();
    }
}

bool RecipeControl::libraryRecipeLessThan(const LibraryRecipe* a, const LibraryRecipe* b)
{
    // Lower-casing both names puts "arabica" before "Brazil"; a plain comparison would sort
    // capitals first.
    return a->beanName().toLower() < b->beanName().toLower();
}

void RecipeControl::sortLibraryRecipes()
{
    // Leaves a sorted list alone and announces nothing. It also keeps beans of equal name in
    // place, which std::sort does not promise.
    if (std::is_sorted(m_libraryRecipes.cbegin(), m_libraryRecipes.cend(), libraryRecipeLessThan))
        return;
    // The selection is an index, so the bean itself is remembered across the sort. If "Kenya" at 0
    // is selected and "Brazil" follows, the index becomes 1 afterwards; without a selected bean it
    // becomes -1.
    LibraryRecipe* selected = currentLibraryRecipe();
    std::sort(m_libraryRecipes.begin(), m_libraryRecipes.end(), libraryRecipeLessThan);
    setCurrentLibraryRecipeIndex(selected ? m_libraryRecipes.indexOf(selected) : -1);
    emit libraryRecipeListChanged();
}

// The selected indexes stay as they are; until the lists are filled again, the current recipe and
// note read as null.
void RecipeControl::clearRecipes()
{
    // QML may still hold the items.
    for (TimeRecipe* recipe : qAsConst(m_timeRecipes))
        recipe->deleteLater();
    for (LibraryRecipe* recipe : qAsConst(m_libraryRecipes))
        recipe->deleteLater();
    m_timeRecipes.clear();
    m_libraryRecipes.clear();
}
