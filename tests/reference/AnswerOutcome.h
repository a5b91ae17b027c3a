// What reading an answer ends in, written out whole for comparing two
// readers: the result record and the request record after the read (every
// field, nested records included), or the error's kind, message and fault
// parts.
#pragma once

#include "reference/TreeAnswerReader.h"
#include "service/TALUN_0602.h"
#include "soap/Converter.h"
#include "soap/Errors.h"
#include "soap/InvocationRegistry.h"
#include "soap/Text.h"

#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

namespace soap {

inline void describeRecord(std::string& out, const TRemotable* record, int depth = 0)
{
    if (!record) {
        out += "null";
        return;
    }
    if (depth > 16) {
        out += "...";
        return;
    }
    out += record->ClassType().ClassName + "{";
    for (const TPropInfo& prop : record->ClassType().Properties) {
        out += prop.Name + "=";
        if (prop.Kind == TTypeKind::Class)
            describeRecord(out, prop.GetObject(*record), depth + 1);
        else
            out += "\"" + toUtf8(prop.GetText(*record)) + "\"";
        out += ";";
    }
    out += "}";
}

// `read(call)` gives the result of a call whose request holds a weighing record.
template <class Read>
std::string answerOutcome(Read&& read)
{
    TALUN_0602::registerContract();
    TALUN_0602_Req request;
    request.IM_CARWGHT = new IM_CARWGHT();
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    std::string out;
    try {
        const auto result = read(call);
        out = "result ";
        describeRecord(out, result.get());
    } catch (const RemoteError& e) {
        return std::string("remote: ") + e.what() + " | " + toUtf8(e.faultCode()) + " | " + toUtf8(e.faultActor()) +
               " | " + toUtf8(e.faultDetail());
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
    }
    out += " request ";
    describeRecord(out, &request);
    return out;
}

// The outcome of `answer` read as a proxy reads it, with `converter`.
inline std::string converterOutcome(SoapConverter& converter, std::string_view answer,
                                    ContractToCheck* check = nullptr)
{
    return answerOutcome([&](const TInvocation& call) { return converter.readAnswer(answer, call, {}, check); });
}

// The outcome of `answer` read by the libxml2-tree reader.
inline std::string treeReaderOutcome(std::string_view answer)
{
    return answerOutcome([&](const TInvocation& call) {
        return readAnswerMessageWithTree(answer, call, defaultConvertOptions(), RemotableTypeRegistry(),
                                         InvokableClassRegistry().returnParamNames(*call.PortType));
    });
}

} // namespace soap
