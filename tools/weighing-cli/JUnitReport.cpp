#include "JUnitReport.h"

#include "soap/MessageText.h"

#include <libxml/xmlwriter.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using Writer = std::unique_ptr<xmlTextWriter, decltype(&xmlFreeTextWriter)>;

const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Text from answers and messages may hold bytes XML cannot carry.
void attribute(xmlTextWriterPtr w, const char* name, const std::string& value)
{
    xmlTextWriterWriteAttribute(w, x(name), x(soap::printableText(value).c_str()));
}

// Takes every byte a writer gives, so that libxml2 never reports a failed
// write of its own on standard error; the failure is kept for the report.
int writeToSink(void* context, const char* bytes, int length)
{
    auto& sink = *static_cast<JUnitReport::Sink*>(context);
    errno = 0;
    if (!sink.error && std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink.file) != static_cast<std::size_t>(length))
        sink.error = errno ? errno : EIO;
    return length;
}

Writer writerInto(JUnitReport::Sink& sink)
{
    Writer w(xmlNewTextWriter(xmlOutputBufferCreateIO(writeToSink, nullptr, &sink, nullptr)), xmlFreeTextWriter);
    if (!w)
        throw std::bad_alloc();
    return w;
}

// Flushes `sink`'s file; its errno when it or an earlier write failed.
int flushed(JUnitReport::Sink& sink)
{
    errno = 0;
    if (!sink.error && std::fflush(sink.file) != 0)
        sink.error = errno ? errno : EIO;
    return sink.error;
}

std::string fixed(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

JUnitReport::JUnitReport(std::string path, std::string suite) : path_(std::move(path)), suite_(std::move(suite))
{
    report_.file = std::fopen(path_.c_str(), "wb");
    if (!report_.file)
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "': " + std::strerror(errno));
    cases_.file = std::tmpfile();
    if (!cases_.file) {
        std::fclose(report_.file);
        throw std::runtime_error(std::string("Cannot make a temporary file for the JUnit report: ") + std::strerror(errno));
    }
}

JUnitReport::~JUnitReport()
{
    std::fclose(cases_.file);
    if (report_.file)
        std::fclose(report_.file);
}

void JUnitReport::add(const RecordResult& result)
{
    using Verdict = RecordResult::Verdict;
    ++tests_;
    {
        Writer w = writerInto(cases_);
        xmlTextWriterStartElement(w.get(), x("testcase"));
        attribute(w.get(), "classname", suite_);
        attribute(w.get(), "name", "line " + std::to_string(result.line) + " SHNUMBER " + result.shipment);
        attribute(w.get(), "time", fixed(result.seconds));
        if (result.verdict == Verdict::Skipped) {
            ++skipped_;
            xmlTextWriterStartElement(w.get(), x("skipped"));
            attribute(w.get(), "message", result.outcome());
            xmlTextWriterEndElement(w.get());
        } else if (result.verdict != Verdict::Passed) {
            const bool failed = result.verdict == Verdict::Failed;
            ++(failed ? failures_ : errors_);
            xmlTextWriterStartElement(w.get(), x(failed ? "failure" : "error"));
            attribute(w.get(), "message",
                      failed ? "expected " + result.expectation() + ", got " + result.outcome() : result.error);
            attribute(w.get(), "type", failed ? "UnexpectedAnswer" : "TransportOrFault");
            const std::string text = "expected: " + result.expectation() + "\ngot: " + result.outcome() + "\n";
            xmlTextWriterWriteString(w.get(), x(soap::printableText(text).c_str()));
            xmlTextWriterEndElement(w.get());
        }
        xmlTextWriterEndElement(w.get());
    }
    if (const int error = flushed(cases_))
        throw std::runtime_error("Cannot keep the JUnit report's cases in a temporary file: " +
                                 std::string(std::strerror(error)));
}

void JUnitReport::finish(double seconds)
{
    std::rewind(cases_.file);
    const std::time_t now = std::time(nullptr);
    char timestamp[32];
    std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
    {
        Writer w = writerInto(report_);
        xmlTextWriterStartDocument(w.get(), "1.0", "UTF-8", nullptr);
        xmlTextWriterStartElement(w.get(), x("testsuite"));
        attribute(w.get(), "name", suite_);
        attribute(w.get(), "tests", std::to_string(tests_));
        attribute(w.get(), "failures", std::to_string(failures_));
        attribute(w.get(), "errors", std::to_string(errors_));
        attribute(w.get(), "skipped", std::to_string(skipped_));
        attribute(w.get(), "time", fixed(seconds));
        attribute(w.get(), "timestamp", timestamp);
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, cases_.file)) > 0;)
            xmlTextWriterWriteRawLen(w.get(), x(buffer), static_cast<int>(got));
        xmlTextWriterEndElement(w.get());
        xmlTextWriterEndDocument(w.get());
    }
    int error = flushed(report_);
    errno = 0;
    if (std::fclose(std::exchange(report_.file, nullptr)) != 0 && !error)
        error = errno ? errno : EIO;
    if (error)
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "': " + std::strerror(error));
}
