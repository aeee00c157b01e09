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
    Recipe::setAndNotify(this, m_dosingTimeMs, dosingTimeMs, &TimeRecipe::dosingTimeMsChanged);
}

void TimeRecipe::setGrindingSize(int grindingSize)
{
    Recipe::setAndNotify(this, m_grindingSize, qMin(grindingSize, Recipe::MaxGrindingSize),
                         &TimeRecipe::grindingSizeChanged);
}

void TimeRecipe::setMotorSpeed(int motorSpeed)
{
    Recipe::setAndNotify(this, m_motorSpeed, motorSpeed, &TimeRecipe::motorSpeedChanged);
}

void TimeRecipe::setPortaFilterIndex(int portaFilterIndex)
{
    Recipe::setAndNotify(this, m_portaFilterIndex, portaFilterIndex, &TimeRecipe::portaFilterIndexChanged);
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
    Recipe::setAndNotify(this, m_recipeName, recipeName, &TimeRecipe::recipeNameChanged);
}

void TimeRecipe::setShowRecipeName(bool showRecipeName)
{
    Recipe::setAndNotify(this, m_showRecipeName, showRecipeName, &TimeRecipe::showRecipeNameChanged);
}
