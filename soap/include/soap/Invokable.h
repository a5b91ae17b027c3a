// Port types: their run-time description, the base every port type derives
// from, and the counted reference through which callers hold a port.
#pragma once

#include "Remotable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace soap {

class THTTPRIO;

struct TParamInfo {
    std::string Name;                    // also the argument's external name
    TTypeKind Kind;
    const TRemotableClass* (*Class)();   // for Class arguments
    bool OutOnly = false;                // passed out only: never written to a request
};

struct TOperationInfo {
    std::string Name;                    // also the operation's external name
    std::vector<TParamInfo> Params;
    TTypeKind ResultKind;
    const TRemotableClass* (*ResultClass)();
};

class IInvokable;

struct TPortTypeInfo {
    std::string Name;
    std::string UnitName;
    std::string Guid;                    // in braces
    std::vector<TOperationInfo> Operations;
    // Makes the object that implements the port type on top of a proxy.
    std::function<std::unique_ptr<IInvokable>(THTTPRIO&)> CreatePort;
};

// Base of every port type. A reference to a port counts as a reference to
// the proxy that implements it.
class IInvokable {
public:
    virtual ~IInvokable() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // The proxy that implements this port.
    virtual THTTPRIO& Proxy() = 0;
};

// A counted reference to a port (or to anything with AddRef and Release).
template <class T>
class InterfacePtr {
public:
    InterfacePtr() = default;
    explicit InterfacePtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
    InterfacePtr(const InterfacePtr& o) : InterfacePtr(o.p_) {}
    InterfacePtr(InterfacePtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    InterfacePtr& operator=(InterfacePtr o) noexcept { std::swap(p_, o.p_); return *this; }
    ~InterfacePtr() { reset(); }

    void reset() { if (auto p = std::exchange(p_, nullptr)) p->Release(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// The values of one call's arguments, in declaration order. A record
// argument is a pointer, null for "no record".
using TArgValue = std::variant<std::monostate, TRemotable*, std::u16string, std::string,
                               std::int32_t, std::int64_t, bool, double>;

struct TInvocation {
    const TPortTypeInfo* PortType;
    int OperationIndex;
    std::vector<TArgValue> Args;
    const TOperationInfo& operation() const { return PortType->Operations.at(OperationIndex); }
};

} // namespace soap
