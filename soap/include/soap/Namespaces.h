// The standard namespaces of SOAP 1.1 messages and the prefixes a request binds them to.
#pragma once

namespace soap::ns {

inline constexpr const char* Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* Encoding = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* Schema = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* SchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
// The schema namespaces of the drafts before 2001, which older services still write.
inline constexpr const char* Schema1999 = "http://www.w3.org/1999/XMLSchema";
inline constexpr const char* Schema2000 = "http://www.w3.org/2000/10/XMLSchema";
inline constexpr const char* SchemaInstance1999 = "http://www.w3.org/1999/XMLSchema-instance";
inline constexpr const char* SchemaInstance2000 = "http://www.w3.org/2000/10/XMLSchema-instance";

inline constexpr const char* EnvelopePrefix = "SOAP-ENV";
inline constexpr const char* EncodingPrefix = "SOAP-ENC";
inline constexpr const char* SchemaPrefix = "xsd";
inline constexpr const char* SchemaInstancePrefix = "xsi";

} // namespace soap::ns
