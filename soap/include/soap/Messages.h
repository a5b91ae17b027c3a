// Every message text of the SOAP layer, in one place, so that callers and
// tests compare exact strings. "%s" and "%d" are filled by format().
#pragma once

#include <string>
#include <string_view>
#include <initializer_list>

namespace soap::msg {

// Proxy and binding to a port type
inline constexpr std::string_view InterfaceNotSupported = "Interface not supported";
inline constexpr std::string_view NoWsdlOrUrl =
    "No WSDL or URL property was set in the THTTPRIO component. "
    "You must set the WSDL or URL property before invoking the Web Service";

// Request writer
inline constexpr std::string_view MultiRefRequired =
    "Must enable multiref output for objects when serializing a graph of objects - (%s)";
inline constexpr std::string_view TypeKindNotSupported =
    "Datatype of TypeKind: %s not supported as argument for remote invocation";

inline constexpr std::string_view CharacterNotInXml = "%s holds the character %s, which an XML 1.0 message cannot carry";
inline constexpr std::string_view NotUtf8 = "%s is not valid UTF-8 text";

inline constexpr std::string_view UnsupportedEncoding = "Unsupported encoding %s";

// Answer reader
inline constexpr std::string_view ParseError = "%s%s%s: %d%s%s";
inline constexpr std::string_view DocumentTooLarge = "The document is %s bytes long, more than the XML parser can read";
inline constexpr std::string_view TooManyAttributes = "The document has an element of more than %s attributes";
inline constexpr std::string_view TooManyNamespaces =
    "The document declares more than %s namespaces in scope at one element";
inline constexpr std::string_view DocumentTypeTooLong = "The document type declaration is longer than %s bytes";
inline constexpr std::string_view EntityExpansionTooLarge =
    "The document's entity references would expand to more than %s bytes";
inline constexpr std::string_view TooManyNodes =
    "The answer holds more than %s elements, texts, comments and instructions";
inline constexpr std::string_view InvalidResponse = "Invalid SOAP Response";
inline constexpr std::string_view DocumentTypeInMessage =
    "The message holds a document type declaration, which a SOAP message must not have";
inline constexpr std::string_view DocumentElementExpected = "DocumentElement %s:%s expected, %s:%s found";
inline constexpr std::string_view EmptyEnvelope = "Invalid SOAP request";
inline constexpr std::string_view DuplicateEnvelopePart = "Invalid SOAP response";
inline constexpr std::string_view MustUnderstand =
    "Soap header %s with attribute 'mustUnderstand' set to true was not handled";
inline constexpr std::string_view NotSingleTextNode = "Element does not contain a single text node";
inline constexpr std::string_view ResultElementExpected =
    "SOAP Response Packet: result element expected, received \"%s\"";

// An answer held against its operation's contract. Names are written as
// {namespace}name, types as the answer writes them and as they resolve.
inline constexpr std::string_view ContractNoBody = "The Envelope holds no Body, where the contract has %s";
inline constexpr std::string_view ContractEmptyBody = "The Body holds no element, where the contract has %s";
inline constexpr std::string_view ContractWrapper = "The Body holds %s, where the contract has %s";
inline constexpr std::string_view ContractNoResult = "%s holds no result element";
inline constexpr std::string_view ContractDangling = "%s refers to %s: no element has id \"%s\"";
inline constexpr std::string_view ContractType = "%s is typed \"%s\" (%s), where the contract has %s";
inline constexpr std::string_view ContractUndeclaredPrefix =
    "%s is typed \"%s\", whose prefix \"%s\" no namespace declaration there binds";
inline constexpr std::string_view ContractMissing = "%s has no %s";
inline constexpr std::string_view ContractRepeated = "%s holds %s %d times, where the contract has it once";
inline constexpr std::string_view ContractUnknown = "%s holds %s, which the contract does not have";
inline constexpr std::string_view ContractMarkup = "%s holds elements, where the contract has text";
inline constexpr std::string_view ContractMore = "and %d more differences";
inline constexpr std::string_view NoteCData = "%s arrived as a CDATA section; the client reads its markup";
inline constexpr std::string_view NoteComment = "%s holds a comment; the client reads its markup";

// HTTP binding
inline constexpr std::string_view InvalidUrl = "Invalid url '%s' - only supports 'http' and 'https' schemes";
inline constexpr std::string_view NoGetUrl = "No URL was specified for 'GET'";
inline constexpr std::string_view TransportFailure = "%s - URL:%s - SOAPAction:%s";
inline constexpr std::string_view HttpLibraryMissing = "The HTTP library could not be loaded: %s";
inline constexpr std::string_view CannotReadCaFile = "Cannot read the CA file '%s'";
inline constexpr std::string_view CaFolderUnsupported =
    "A CA folder ('%s') cannot be used with this system's TLS library: give its certificates as a CA file";
inline constexpr std::string_view AnswerTooLarge = "The answer is longer than %s bytes";
inline constexpr std::string_view AnswerReadTimedOut =
    "Operation timed out while the answer was read: the call took longer than its time limit";
inline constexpr std::string_view RedirectDropsMessage =
    "The service redirected the call with 303 See Other to '%s', where the message would not arrive";
inline constexpr std::string_view HttpStatus = "%s (%d) - '%s'";
inline constexpr std::string_view InvalidContentType =
    "Received content of invalid Content-Type setting: %s - SOAP expects \"text/xml\"";

// WSDL documents
inline constexpr std::string_view WsdlLoad = "Unable to load WSDL File/Location: %s.  Error [%s]";
inline constexpr std::string_view EmptyDocument = "Empty document";
inline constexpr std::string_view OperationAborted = "Operation aborted";
inline constexpr std::string_view CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr std::string_view NotARegularFile = "It is not a regular file";
inline constexpr std::string_view DocumentTooLong = "The document is longer than %s bytes";
inline constexpr std::string_view ImportNotHttp =
    "A document fetched over http or https may only import http or https documents";
inline constexpr std::string_view TooManyImports = "More than %d documents are imported";
inline constexpr std::string_view NoEndpointInWsdl =
    "Unable to retrieve the URL endpoint for Service/Port '%s'/'%s' from WSDL '%s'";
inline constexpr std::string_view UnsafeWsdlValue =
    "The %s that the WSDL '%s' gives holds a line break or NUL character";
inline constexpr std::string_view UnsafeSoapAction = "The SOAP action holds a line break or NUL character";

// Fills the placeholders of a format in order: each "%s" or "%d" takes the
// next argument as it stands (numbers are passed already as text).
std::string format(std::string_view fmt, std::initializer_list<std::string_view> args);

} // namespace soap::msg
