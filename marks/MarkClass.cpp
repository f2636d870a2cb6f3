/*
 * Defines the root class record and resolves class names: the kind-of test follows base links
 * until it meets the wanted record or reaches the root, and creation by name searches a fixed
 * table of five records, then calls that record's factory.
 */
#include "marks/MarkClass.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"

// The root has no base and no factory, so creating it by name gives null.
const MarkRuntimeClass CMarkObject::classRecord = {"CMarkObject", 0, nullptr, nullptr};

bool MarkRuntimeClass::IsDerivedFrom(const MarkRuntimeClass* cls) const
{
    for (const MarkRuntimeClass* c = this; c; c = c->baseClass)
        if (c == cls)
            return true;
    return false;
}

const MarkRuntimeClass* FindMarkClass(std::string_view className)
{
    static const MarkRuntimeClass* const kClasses[] = {
        &CMarkObject::classRecord, &CDrawObj::classRecord,     &CDrawRect::classRecord,
        &CDrawLogo::classRecord,   &CCellMarkObj::classRecord,
    };
    for (const MarkRuntimeClass* c : kClasses)
        if (className == c->className)
            return c;
    return nullptr;
}

std::unique_ptr<CMarkObject> CreateMarkObject(std::string_view className)
{
    const MarkRuntimeClass* cls = FindMarkClass(className);
    return std::unique_ptr<CMarkObject>(cls ? cls->CreateObject() : nullptr);
}
