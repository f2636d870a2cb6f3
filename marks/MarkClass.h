#pragma once
// Run-time class records of the annotation objects.
//
// Every annotation class carries one record naming its class, the class it
// reports as its base and a factory. The kind-of test walks these records,
// not the C++ inheritance: the navigation overlay is built on CDrawRect but
// its record names CDrawObj as its base, so it is not a kind of CDrawRect,
// while every mark and the ROI are. Dynamic creation by class name serves
// readers that know a class only by its name.

#include <memory>
#include <string_view>

class CMarkObject;

struct MarkRuntimeClass {
    const char* className;
    int schema;
    const MarkRuntimeClass* baseClass;  // null for the root
    CMarkObject* (*factory)();          // null for an abstract class

    // True when this record is cls or derives from it through the base
    // records.
    bool IsDerivedFrom(const MarkRuntimeClass* cls) const;
    // A new object of this class made by its default constructor, or null.
    CMarkObject* CreateObject() const { return factory ? factory() : nullptr; }
};

// Root of the annotation objects.
class CMarkObject {
public:
    static const MarkRuntimeClass classRecord;

    CMarkObject() = default;
    virtual ~CMarkObject() = default;
    CMarkObject(const CMarkObject&) = delete;
    CMarkObject& operator=(const CMarkObject&) = delete;

    virtual const MarkRuntimeClass* GetRuntimeClass() const { return &classRecord; }
    bool IsKindOf(const MarkRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

// The record of a class with the given name (exact match), or null.
const MarkRuntimeClass* FindMarkClass(std::string_view className);
// A new object of the named class, or null for an unknown or abstract one.
std::unique_ptr<CMarkObject> CreateMarkObject(std::string_view className);

// Kind-of test by record: IsKindOf<CDrawRect>(obj).
template <class T>
bool IsKindOf(const CMarkObject* obj)
{
    return obj && obj->IsKindOf(&T::classRecord);
}
