// How long the SOAP layer takes for the submission: writing the request,
// reading the usual answer, and a whole call over a kept-alive loopback
// connection.
#include "AllocationCounter.h"
#include "LimitPoster.h"
#include "MedianReporter.h"

#include "service/TALUN_0602.h"
#include "service/TestRecord.h"

#include "soap/AnswerReader.h"
#include "soap/Converter.h"
#include "soap/Errors.h"
#include "soap/InvocationRegistry.h"
#include "soap/WsdlDefinitions.h"
#include "soap/WsdlState.h"
#include "support/Answers.h"
#include "support/HostileShapes.h"
#include "support/LoopbackServer.h"
#include "support/WsdlTexts.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace soap;

namespace {

// Runs `body` once more with this thread's allocations counted, and reports
// them as the benchmark's counter "allocations".
template <class F>
void countAllocations(benchmark::State& state, F body)
{
    allocations::start();
    body();
    state.counters["allocations"] = static_cast<double>(allocations::stop());
}

void WriteRequest(benchmark::State& state)
{
    const auto request = TALUN_0602::testRequest();
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(request.get())}};
    SoapConverter converter;
    auto write = [&] { benchmark::DoNotOptimize(converter.writeRequest(call, TALUN_0602::ServiceNamespace())); };
    for (auto _ : state)
        write();
    countAllocations(state, write);
}
BENCHMARK(WriteRequest);

void ReadAnswer(benchmark::State& state)
{
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    SoapConverter converter;
    auto read = [&] { benchmark::DoNotOptimize(converter.readAnswer(UsualAnswer, call)); };
    for (auto _ : state)
        read();
    countAllocations(state, read);
}
BENCHMARK(ReadAnswer);

// The hostile shapes at 1 and at 4 MiB, built once for each size.
const std::vector<HostileShape>& hostileShapesAt(std::size_t size)
{
    static std::map<std::size_t, std::vector<HostileShape>> made;
    auto& shapes = made[size];
    if (shapes.empty())
        shapes = hostileShapesOf(size);
    return shapes;
}
constexpr std::int64_t SmallShape = 1024 * 1024, LargeShape = 4 * SmallShape;

// Each hostile shape read as an answer, at range(1) bytes: refused before
// the parser reads it. A shape in UTF-8 is refused where it passes a bound,
// in a time that does not grow with its size; one in another encoding is
// decoded first, in a time that grows in step with it. The ratios the run
// ends with say which: about 1 or about 4.
void ReadHostileShape(benchmark::State& state)
{
    const HostileShape& shape =
        hostileShapesAt(static_cast<std::size_t>(state.range(1)))[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(shape.name);
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    SoapConverter converter;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(converter.readAnswer(shape.document, call));
            state.SkipWithError("a hostile shape was read");
        } catch (const XmlParseError&) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shape.document.size()));
}
BENCHMARK(ReadHostileShape)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < hostileShapes().size(); ++i)
        for (const std::int64_t size : {SmallShape, LargeShape})
            b->Args({static_cast<std::int64_t>(i), size});
});

void LoopbackCall(benchmark::State& state)
{
    LoopbackServer service(answerWith(UsualAnswer));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    const auto request = TALUN_0602::testRequest();
    auto submit = [&] { benchmark::DoNotOptimize(port->SubmitDocument_0602(request.get())); };
    for (auto _ : state)
        submit();
    countAllocations(state, submit);
    port.reset();
}
BENCHMARK(LoopbackCall)->UseRealTime();

// The limit a call is measured against (LimitPoster.h).
void LoopbackLimit(benchmark::State& state)
{
    LoopbackServer service(answerWith(UsualAnswer));
    LimitPoster limit(service.url());
    auto postOnce = [&] {
        if (!limit.post())
            state.SkipWithError("the limit's post failed");
    };
    for (auto _ : state)
        postOnce();
    countAllocations(state, postOnce);
}
BENCHMARK(LoopbackLimit)->UseRealTime();

// A press of the second button: a new proxy, so a new connection, per call.
void PressCall(benchmark::State& state)
{
    LoopbackServer service(answerWith(UsualAnswer));
    for (auto _ : state) {
        auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
        const auto request = TALUN_0602::testRequest();
        benchmark::DoNotOptimize(port->SubmitDocument_0602(request.get()));
    }
}
BENCHMARK(PressCall)->UseRealTime();

// An answer whose header entries each refer to one of as many values beside
// the Body: the time must grow in step with range(0), not with its square.
void ReadAnswerWithManyReferences(benchmark::State& state)
{
    std::string header = "<soap:Header>", values;
    for (int i = 0; i < state.range(0); ++i) {
        header += "<h href=\"#h" + std::to_string(i) + "\"/>";
        values += "<v id=\"h" + std::to_string(i) + "\"/>";
    }
    const std::string answer = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">" + header +
                               "</soap:Header><soap:Body/>" + values + "</soap:Envelope>";
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    for (auto _ : state)
        benchmark::DoNotOptimize(SoapConverter().readAnswer(answer, call));
    state.SetComplexityN(state.range(0));
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(ReadAnswerWithManyReferences)->RangeMultiplier(2)->Range(5000, 40000)->Complexity()->Unit(benchmark::kMillisecond);

// Loading a generated WSDL of range(0) operations from a file and taking
// from it what a call needs: service, port, namespace, action and endpoint.
void LoadAndSelectLargeWsdl(benchmark::State& state)
{
    const auto path = std::filesystem::temp_directory_path() / "soap_bench_large.wsdl";
    const std::string text = wsdltext::largeService(static_cast<int>(state.range(0)), "http://127.0.0.1/e");
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        wsdl::State wsdl(path.string());
        benchmark::DoNotOptimize(wsdl.operationNamespace("SubmitDocument_0602", {}));
        benchmark::DoNotOptimize(wsdl.soapAction("SubmitDocument_0602", {}));
        benchmark::DoNotOptimize(wsdl.endpoint({}));
    }
    state.counters["document_bytes"] = static_cast<double>(text.size());
    std::filesystem::remove(path);
}
BENCHMARK(LoadAndSelectLargeWsdl)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A WSDL of `count` ports, each naming a binding that is not there, beside
// `count` bindings of other names: many small elements, each kept.
std::string manyPortsAndBindings(int count)
{
    std::string text = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" )"
                       R"(xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:t="urn:scales" targetNamespace="urn:scales">)";
    for (int i = 0; i < count; ++i)
        text += "<binding name=\"Other" + std::to_string(i) + "\" type=\"t:Scale\"><soap:binding style=\"rpc\"/></binding>";
    text += "<service name=\"S\">";
    for (int i = 0; i < count; ++i)
        text += "<port name=\"P" + std::to_string(i) + "\" binding=\"t:Missing" + std::to_string(i) +
                "\"><soap:address location=\"http://127.0.0.1:1/x\"/></port>";
    return text + "</service></definitions>";
}

// The most heap that reading a WSDL document of a few MB takes at once, per
// byte of the document (the document itself not counted): range(0) 0 is
// the usual shape with 5,000 operations, 1 the shape of many ports and bindings.
void ReadWsdlMemory(benchmark::State& state)
{
    const std::string text = state.range(0) == 0 ? wsdltext::largeService(5000, "http://127.0.0.1/e")
                                                 : manyPortsAndBindings(40000);
    std::uint64_t peak = 0;
    for (auto _ : state) {
        allocations::start();
        benchmark::DoNotOptimize(wsdl::Definitions::read(text));
        allocations::stop();
        peak = allocations::peakBytes();
    }
    state.counters["document_bytes"] = static_cast<double>(text.size());
    state.counters["peak_heap_per_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
}
BENCHMARK(ReadWsdlMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("call/limit ratio", "LoopbackCall", "LoopbackLimit");
    // At most linear in the size: at most about 4 for each shape.
    for (std::size_t i = 0; i < hostileShapes().size(); ++i) {
        const std::string at = "ReadHostileShape/" + std::to_string(i) + "/";
        reporter.printRatio(("hostile shape " + std::string(hostileShapes()[i].name) + " 4 MiB/1 MiB time ratio").c_str(),
                            at + std::to_string(LargeShape), at + std::to_string(SmallShape));
    }
    benchmark::Shutdown();
}
