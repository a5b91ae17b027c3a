// Writes the SOAP 1.1 request message of one call: RPC style with SOAP
// encoding (records as multi-reference values under href/id), or the
// variants the converter's options select. Touches no network.
#pragma once

#include "Invokable.h"
#include "Options.h"
#include "TypeRegistry.h"

#include <map>
#include <string>
#include <vector>

#include <libxml/tree.h>

namespace soap {

class RequestWriter {
public:
    // `encoding` is declared in the XML declaration when not empty, and the
    // bytes are written in it unless soUTF8EncodeXML is set.
    RequestWriter(TSOAPConvertOptions options, std::string encoding, TRemotableTypeRegistry& types);
    ~RequestWriter();
    RequestWriter(const RequestWriter&) = delete;
    RequestWriter& operator=(const RequestWriter&) = delete;

    // The whole message for `call`, whose operation element is put in
    // `operationNamespace`. A writer builds one message only: its tables
    // live and die with it, whatever way the call ends.
    std::string write(const TInvocation& call, const std::string& operationNamespace);

private:
    bool has(TSOAPConvertOption o) const { return options_.contains(o); }
    bool typed() const;
    bool multiRefApplies(const TRemotableTypeEntry& entry) const;

    xmlNodePtr appendElement(xmlNodePtr parent, const std::string& qualifiedName);
    void setAttribute(xmlNodePtr element, const std::string& name, const std::string& value);
    void setNamespacedAttribute(xmlNodePtr element, const char* ns, const std::string& localName,
                                const std::string& value);
    void setText(xmlNodePtr element, const std::string& text);

    std::string generatePrefix(xmlNodePtr element);
    std::string prefixDeclaredOn(xmlNodePtr root, const std::string& ns);

    void writeArgument(xmlNodePtr parent, const TParamInfo& param, const TArgValue& value);
    void writeScalar(xmlNodePtr parent, const std::string& name, const char* xmlType, const std::string& text);
    std::string writeRecord(const TRemotable& record, const TRemotableTypeEntry& entry, xmlNodePtr parent,
                            const std::string& elementName, bool multiRef, bool prefixed);
    void writeFields(const TRemotable& record, xmlNodePtr element, bool prefixed);
    void writeNil(xmlNodePtr parent, const std::string& name);
    std::string serialise();

    TSOAPConvertOptions options_;
    std::string encoding_;
    TRemotableTypeRegistry& types_;

    xmlDocPtr doc_ = nullptr;
    xmlNodePtr body_ = nullptr;
    int prefixCounter_ = 0;
    int referenceCounter_ = 1;
    std::map<const TRemotable*, std::string> references_;
    std::vector<const TRemotable*> inPlace_;
};

} // namespace soap
