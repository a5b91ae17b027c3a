/*
 * Names type kinds for use in messages and answers inheritance questions by following class
 * records up their chain of parents.
 */
#include "soap/Remotable.h"

namespace soap {

const char* typeKindName(TTypeKind kind)
{
    switch (kind) {
    case TTypeKind::WString: return "WString";
    case TTypeKind::LString: return "LString";
    case TTypeKind::Integer: return "Integer";
    case TTypeKind::Int64: return "Int64";
    case TTypeKind::Boolean: return "Enumeration";
    case TTypeKind::Float: return "Float";
    case TTypeKind::Class: return "Class";
    case TTypeKind::Set: return "Set";
    case TTypeKind::Method: return "Method";
    case TTypeKind::Array: return "Array";
    case TTypeKind::Record: return "Record";
    case TTypeKind::Interface: return "Interface";
    }
    // Reached only by a value that matches no case above.
    return "Unknown";
}

// A class counts as inheriting from itself. Classes are compared by address, so each needs one
// single TRemotableClass object.
bool TRemotableClass::inheritsFrom(const TRemotableClass& other) const
{
    for (const TRemotableClass* c = this; c; c = c->Parent)
        if (c == &other)
            return true;
    return false;
}

const TRemotableClass& TRemotable::ClassInfo()
{
    // Has no parent, which ends the walk in inheritsFrom.
    static const TRemotableClass info{"TRemotable", "soap", nullptr, nullptr, {}};
    return info;
}

} // namespace soap
