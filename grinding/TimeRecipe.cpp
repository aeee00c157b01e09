/*
 * Values written to a time recipe are bounded here before they are stored: qBound clamps the four
 * integers and the name is cut to its permitted length. The bounded value then goes to the shared
 * helper, so the comparison and the change signal see what will be stored, not what was asked for.
 * Flags and the uuid pass through unchanged.
 */
#include "TimeRecipe.h"

#include "RecipeItem.h"

#include <QtGlobal>

TimeRecipe::TimeRecipe(bool persisted, QObject* parent)
    : QObject(parent)
    , m_persisted(persisted)
{
}

void TimeRecipe::setUuid(const QString& uuid)
{
    Recipe::setAndNotify(this, m_uuid, uuid, &TimeRecipe::uuidChanged);
}

void TimeRecipe::setPersisted(bool persisted)
{
    Recipe::setAndNotify(this, m_persisted, persisted, &TimeRecipe::persistedChanged);
}

void TimeRecipe::setDosingTimeMs(int dosingTimeMs)
{
    // A request of 0 ms is stored as 10 ms and one of 300000 ms as 294990 ms. Repeating either
    // request gives the same bounded value and so counts as no change.
    Recipe::setAndNotify(this, m_dosingTimeMs, qBound(Recipe::MinDosingTimeMs, dosingTimeMs, Recipe::MaxDosingTimeMs),
                         &TimeRecipe::dosingTimeMsChanged);
}

void TimeRecipe::setGrindingSize(int grindingSize)
{
    Recipe::setAndNotify(this, m_grindingSize, qBound(Recipe::MinGrindingSize, grindingSize, Recipe::MaxGrindingSize),
                         &TimeRecipe::grindingSizeChanged);
}

void TimeRecipe::setMotorSpeed(int motorSpeed)
{
    Recipe::setAndNotify(this, m_motorSpeed, qBound(Recipe::MinMotorSpeed, motorSpeed, Recipe::MaxMotorSpeed),
                         &TimeRecipe::motorSpeedChanged);
}

void TimeRecipe::setPortaFilterIndex(int portaFilterIndex)
{
    Recipe::setAndNotify(this, m_portaFilterIndex,
                         qBound(Recipe::MinPortaFilterIndex, portaFilterIndex, Recipe::MaxPortaFilterIndex),
                         &TimeRecipe::portaFilterIndexChanged);
}

void TimeRecipe::setRecipeIconOn(bool recipeIconOn)
{
    Recipe::setAndNotify(this, m_recipeIconOn, recipeIconOn, &TimeRecipe::recipeIconOnChanged);
}

void TimeRecipe::setShowCoarseness(bool showCoarseness)
{
    Recipe::setAndNotify(this, m_showCoarseness, showCoarseness, &TimeRecipe::showCoarsenessChanged);
}

void TimeRecipe::setRecipeName(const QString& recipeName)
{
    // The name is cut before the comparison, so a longer text that shortens to the stored name
    // emits nothing.
    Recipe::setAndNotify(this, m_recipeName, Recipe::boundedName(recipeName), &TimeRecipe::recipeNameChanged);
}

void TimeRecipe::setShowRecipeName(bool showRecipeName)
{
    Recipe::setAndNotify(this, m_showRecipeName, showRecipeName, &TimeRecipe::showRecipeNameChanged);
}
