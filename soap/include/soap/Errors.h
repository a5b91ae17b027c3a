// The errors the SOAP layer raises. Each kind is a class of its own; each
// carries one message text, formed from the formats in Messages.h.
#pragma once

#include <stdexcept>
#include <string>

namespace soap {

// Base of every error of the SOAP layer that is shown to the user.
class SoapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the HTTP exchange; carries the answer's status, 0 when the
// failure was not a status.
class TransportError : public SoapError {
public:
    explicit TransportError(const std::string& message, int statusCode = 0)
        : SoapError(message), statusCode_(statusCode) {}
    int statusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// A SOAP fault from the service, or a mandatory header nobody handled.
class RemoteError : public SoapError {
public:
    RemoteError(const std::string& message, std::u16string faultCode,
                std::u16string faultActor, std::u16string faultDetail)
        : SoapError(message), faultCode_(std::move(faultCode)),
          faultActor_(std::move(faultActor)), faultDetail_(std::move(faultDetail)) {}
    const std::u16string& faultCode() const { return faultCode_; }
    const std::u16string& faultActor() const { return faultActor_; }
    // The detail element written out as XML, its own tags included.
    const std::u16string& faultDetail() const { return faultDetail_; }

private:
    std::u16string faultCode_;
    std::u16string faultActor_;
    std::u16string faultDetail_;
};

// Values that cannot be written to SOAP, and answers that are no usable SOAP message.
class ConversionError : public SoapError {
public:
    using SoapError::SoapError;
};

// An XML text that is not well-formed, or an element whose content is not what was expected.
class XmlParseError : public SoapError {
public:
    using SoapError::SoapError;
};

// A WSDL document that could not be fetched, read or parsed.
class WsdlLoadError : public SoapError {
public:
    using SoapError::SoapError;
};

// A port type the proxy cannot serve.
class InterfaceError : public SoapError {
public:
    using SoapError::SoapError;
};

// Ends a command without any message: the user cancelled, or the network
// could not be made available. Deliberately not a SoapError, so that code
// catching SoapError to report it never shows this one.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace soap
