// The base of every record that travels in a SOAP message, and the one form
// in which a record class describes its fields: the request writer and the
// answer reader walk that description, so no record needs code of its own
// to be written or read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace soap {

class TRemotable;
struct TRemotableClass;

// Kinds of values a field or an argument can have.
enum class TTypeKind {
    WString,   // wide (UTF-16) text
    LString,   // 8-bit text
    Integer,
    Int64,
    Boolean,
    Float,
    Class,     // a record, by reference
    Set,
    Method,
    Array,
    Record,    // a plain structure, not a TRemotable
    Interface,
};

// Name of a kind as error messages show it.
const char* typeKindName(TTypeKind kind);

// One published field of a record class, in declaration order.
struct TPropInfo {
    std::string Name;
    TTypeKind Kind;                      // WString or Class
    const TRemotableClass* (*Class)();   // the record class a Class field refers to
    std::function<const std::u16string&(const TRemotable&)> GetText;
    std::function<void(TRemotable&, std::u16string)> SetText;
    std::function<TRemotable*(const TRemotable&)> GetObject;
    // Stores the reference only: neither copies the record nor destroys one stored before.
    std::function<void(TRemotable&, TRemotable*)> SetObject;
};

// Run-time description of a record class.
struct TRemotableClass {
    std::string ClassName;
    std::string UnitName;                // module that declares the class
    const TRemotableClass* Parent;       // none for TRemotable itself
    std::function<std::unique_ptr<TRemotable>()> Create;
    std::vector<TPropInfo> Properties;   // in declaration order

    bool inheritsFrom(const TRemotableClass& other) const;
};

// Base of the records. Records are plain holders of values and are not
// copied: the SOAP layer passes them by reference.
class TRemotable {
public:
    TRemotable() = default;
    TRemotable(const TRemotable&) = delete;
    TRemotable& operator=(const TRemotable&) = delete;
    virtual ~TRemotable() = default;

    static const TRemotableClass& ClassInfo();
    virtual const TRemotableClass& ClassType() const { return ClassInfo(); }
};

// Describes a text field `member` of record class R.
template <class R>
TPropInfo textProperty(std::string name, std::u16string R::*member)
{
    return {std::move(name), TTypeKind::WString, nullptr,
            [member](const TRemotable& r) -> const std::u16string& { return static_cast<const R&>(r).*member; },
            [member](TRemotable& r, std::u16string v) { static_cast<R&>(r).*member = std::move(v); },
            nullptr, nullptr};
}

// Describes a field `member` of record class R that refers to a record of class F.
template <class R, class F>
TPropInfo recordProperty(std::string name, F* R::*member)
{
    return {std::move(name), TTypeKind::Class, [] { return &F::ClassInfo(); }, nullptr, nullptr,
            [member](const TRemotable& r) -> TRemotable* { return static_cast<const R&>(r).*member; },
            [member](TRemotable& r, TRemotable* v) { static_cast<R&>(r).*member = static_cast<F*>(v); }};
}

// Describes record class R, declared in module `unit`, with its own fields.
template <class R>
TRemotableClass describeClass(std::string className, std::string unit, std::vector<TPropInfo> properties)
{
    return {std::move(className), std::move(unit), &TRemotable::ClassInfo(),
            [] { return std::unique_ptr<TRemotable>(new R()); }, std::move(properties)};
}

} // namespace soap
