// The weighing service's contract: the records it exchanges, its port type
// with the one operation, its constants, and the factory of ports.
#pragma once

#include "soap/HTTPRIO.h"
#include "soap/Remotable.h"

#include <memory>
#include <string>

// The weighing record of one vehicle: every field is free text, sent as stored.
class IM_CARWGHT : public soap::TRemotable {
public:
    static const soap::TRemotableClass& ClassInfo();
    const soap::TRemotableClass& ClassType() const override { return ClassInfo(); }

    std::u16string SHNUMBER;  // shipment number
    std::u16string MNGST;
    std::u16string STSFD;
    std::u16string VEHICLE;
    std::u16string VWGHT;     // V weighing: weight, date, time
    std::u16string VWGDT;
    std::u16string VWGTM;
    std::u16string MWGHT;     // M weighing
    std::u16string MWGDT;
    std::u16string MWGTM;
    std::u16string JWGHT;     // J weighing
    std::u16string JWGDT;
    std::u16string JWGTM;
};

// The request of SubmitDocument_0602. Owns the weighing record it refers to:
// destroying the wrapper destroys that record. Assigning the field only
// stores the pointer; it destroys no record stored before.
class TALUN_0602_Req : public soap::TRemotable {
public:
    ~TALUN_0602_Req() override;
    static const soap::TRemotableClass& ClassInfo();
    const soap::TRemotableClass& ClassType() const override { return ClassInfo(); }

    ::IM_CARWGHT* IM_CARWGHT = nullptr;
};

// The answer of SubmitDocument_0602; belongs to the caller that receives it.
class TALUN_0602_Resp : public soap::TRemotable {
public:
    static const soap::TRemotableClass& ClassInfo();
    const soap::TRemotableClass& ClassType() const override { return ClassInfo(); }

    std::u16string EX_SUBRC;
    std::u16string BTSSTATUS;
};

// The port type of the weighing service.
class TALUN_0602Soap : public soap::IInvokable {
public:
    static const soap::TPortTypeInfo& TypeInfo();

    // Submits a weighing record. The request is read, not kept; the answer,
    // or null when the service's answer held no record, is the caller's.
    // Blocks until the answer or an error arrives.
    virtual std::unique_ptr<TALUN_0602_Resp> SubmitDocument_0602(::TALUN_0602_Req* TALUN_0602_Req) = 0;
};

// The service's constants. The hosts come from the build settings
// ServiceHost and NamespaceHost.
namespace TALUN_0602 {
const std::string& ServiceNamespace();
const std::string& DefaultSoapAction();
const std::string& DefaultWsdlAddress();
const std::string& DefaultEndpointAddress();
inline constexpr const char* WsdlEncoding = "utf-8";
inline constexpr const char* ServiceName = "TALUN_0602";
inline constexpr const char* PortName = "TALUN_0602Soap";

// Registers the port type, its SOAP action and the three record classes with
// the SOAP layer's registries. Runs once at program start; calling it again
// changes nothing.
void registerContract();
} // namespace TALUN_0602

// A port on a proxy: `proxyComponent` when given, else a new proxy without
// owner that lives as long as references to it exist. An empty `address`
// means the default WSDL address (byWsdl) or the default endpoint address.
soap::InterfacePtr<TALUN_0602Soap> GetTALUN_0602Soap(bool ByWSDL = false, const std::string& Address = {},
                                                      soap::THTTPRIO* ProxyComponent = nullptr);
