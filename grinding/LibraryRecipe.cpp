/*
 * Keeps one bean's values and its list of notes, and announces changes to QML. Numbers with an
 * editor range and the name are bounded before they are stored. Whether the bean is calibrated is
 * not stored but derived from the slope, so the slope's setter also has to announce that.
 */
#include "LibraryRecipe.h"

#include "RecipeItem.h"

#include <QtGlobal>

#include <cmath>

LibraryRecipe::LibraryRecipe(bool persisted, QObject* parent)
    : QObject(parent)
    , m_persisted(persisted)
{
}

// The sign does not matter: 0.002 and -0.002 both count as calibrated, the initial 0.0 does not.
bool LibraryRecipe::calibrated() const
{
    return std::fabs(m_calibrationSlope) > 1e-12;
}

void LibraryRecipe::setUuid(const QString& uuid)
{
    Recipe::setAndNotify(this, m_uuid, uuid, &LibraryRecipe::uuidChanged);
}

void LibraryRecipe::setPersisted(bool persisted)
{
    Recipe::setAndNotify(this, m_persisted, persisted, &LibraryRecipe::persistedChanged);
}

void LibraryRecipe::setGrindingSize(int grindingSize)
{
    Recipe::setAndNotify(this, m_grindingSize, qBound(Recipe::MinGrindingSize, grindingSize, Recipe::MaxGrindingSize),
                         &LibraryRecipe::grindingSizeChanged);
}

void LibraryRecipe::setMotorSpeed(int motorSpeed)
{
    Recipe::setAndNotify(this, m_motorSpeed, qBound(Recipe::MinMotorSpeed, motorSpeed, Recipe::MaxMotorSpeed),
                         &LibraryRecipe::motorSpeedChanged);
}

void LibraryRecipe::setBeanName(const QString& beanName)
{
    Recipe::setAndNotify(this, m_beanName, Recipe::boundedName(beanName), &LibraryRecipe::beanNameChanged);
}

void LibraryRecipe::setCalibrationSlope(double calibrationSlope)
{
    // Must be read before the slope is stored. Going from 0.0 to 0.5 announces both properties,
    // from 0.5 to 0.7 just the slope.
    const bool wasCalibrated = calibrated();
    Recipe::setAndNotify(this, m_calibrationSlope, calibrationSlope, &LibraryRecipe::calibrationSlopeChanged);
    if (calibrated() != wasCalibrated)
        emit calibratedChanged();
}

void LibraryRecipe::setCalibrationOffset(int calibrationOffset)
{
    Recipe::setAndNotify(this, m_calibrationOffset, calibrationOffset, &LibraryRecipe::calibrationOffsetChanged);
}

// Replaces the list without touching the notes' parents, unlike addGrammage.
void LibraryRecipe::setGrammages(const LibraryGrammage::List& grammages)
{
    Recipe::setAndNotify(this, m_grammages, grammages, &LibraryRecipe::grammagesChanged);
}

void LibraryRecipe::addGrammage(LibraryGrammage* grammage)
{
    // As a child, the note is destroyed together with this bean. The pointer must not be null.
    grammage->setParent(this);
    m_grammages.append(grammage);
    emit grammagesChanged();
}
