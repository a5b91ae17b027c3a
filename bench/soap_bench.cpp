// How long the SOAP layer takes for the submission: writing the request,
// reading the usual answer, and a whole call over a kept-alive loopback
// connection.
#include "service/TALUN_0602.h"

#include "soap/AnswerReader.h"
#include "soap/InvocationRegistry.h"
#include "soap/RequestWriter.h"
#include "support/LoopbackServer.h"

#include <benchmark/benchmark.h>

using namespace soap;

namespace {

const std::string UsualAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:tns=\"urn:weigh\">"
    "<soap:Body><tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#1\"/>"
    "</tns:SubmitDocument_0602Response><tns:TALUN_0602_Resp id=\"1\" xsi:type=\"tns:TALUN_0602_Resp\">"
    "<EX_SUBRC>0</EX_SUBRC><BTSSTATUS>S</BTSSTATUS></tns:TALUN_0602_Resp></soap:Body></soap:Envelope>";

std::unique_ptr<TALUN_0602_Req> testRequest()
{
    auto request = std::make_unique<TALUN_0602_Req>();
    request->IM_CARWGHT = new IM_CARWGHT();
    for (const auto& prop : IM_CARWGHT::ClassInfo().Properties)
        prop.SetText(*request->IM_CARWGHT, u"'20061031'");
    return request;
}

void WriteRequest(benchmark::State& state)
{
    const auto request = testRequest();
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(request.get())}};
    for (auto _ : state) {
        RequestWriter writer(defaultConvertOptions(), {}, RemotableTypeRegistry());
        benchmark::DoNotOptimize(writer.write(call, TALUN_0602::ServiceNamespace()));
    }
}
BENCHMARK(WriteRequest);

void ReadAnswer(benchmark::State& state)
{
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    for (auto _ : state) {
        AnswerReader reader(defaultConvertOptions(), RemotableTypeRegistry(), {"Result", "Return"});
        benchmark::DoNotOptimize(reader.read(UsualAnswer, call));
    }
}
BENCHMARK(ReadAnswer);

void LoopbackCall(benchmark::State& state)
{
    LoopbackServer service(answerWith(UsualAnswer));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    const auto request = testRequest();
    for (auto _ : state)
        benchmark::DoNotOptimize(port->SubmitDocument_0602(request.get()));
    port.reset();
}
BENCHMARK(LoopbackCall)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
