#include "LibraryGrammage.h"

#include "RecipeSetter.h"

LibraryGrammage::LibraryGrammage(bool persisted, QObject* parent)
    : QObject(parent)
    , m_persisted(persisted)
{
}

void LibraryGrammage::setUuid(const QString& uuid)
{
    setAndNotify(this, m_uuid, uuid, &LibraryGrammage::uuidChanged);
}

void LibraryGrammage::setPersisted(bool persisted)
{
    setAndNotify(this, m_persisted, persisted, &LibraryGrammage::persistedChanged);
}

void LibraryGrammage::setIcon(Icon icon)
{
    setAndNotify(this, m_icon, icon, &LibraryGrammage::iconChanged);
}

void LibraryGrammage::setGrammageMg(int grammageMg)
{
    setAndNotify(this, m_grammageMg, grammageMg, &LibraryGrammage::grammageMgChanged);
}

void LibraryGrammage::setDosingTimeMs(int dosingTimeMs)
{
    setAndNotify(this, m_dosingTimeMs, dosingTimeMs, &LibraryGrammage::dosingTimeMsChanged);
}
