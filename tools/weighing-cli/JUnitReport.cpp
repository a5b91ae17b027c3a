#include "JUnitReport.h"

#include "soap/MessageText.h"

#include <libxml/xmlwriter.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>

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

std::string fixed(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

JUnitReport::JUnitReport(std::string path, std::string suite)
    : path_(std::move(path)), suite_(std::move(suite)), cases_(std::tmpfile())
{
    if (!cases_)
        throw std::runtime_error("Cannot make a temporary file for the JUnit report");
}

JUnitReport::~JUnitReport()
{
    std::fclose(cases_);
}

void JUnitReport::add(const RecordResult& result)
{
    ++tests_;
    Writer w(xmlNewTextWriter(xmlOutputBufferCreateFile(cases_, nullptr)), xmlFreeTextWriter);
    xmlTextWriterStartElement(w.get(), x("testcase"));
    attribute(w.get(), "classname", suite_);
    attribute(w.get(), "name", "line " + std::to_string(result.line) + " SHNUMBER " + result.shipment);
    attribute(w.get(), "time", fixed(result.seconds));
    if (result.verdict != RecordResult::Verdict::Passed) {
        const bool failed = result.verdict == RecordResult::Verdict::Failed;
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
    xmlTextWriterFlush(w.get());
}

void JUnitReport::finish(double seconds)
{
    std::fflush(cases_);
    std::rewind(cases_);
    Writer w(xmlNewTextWriterFilename(path_.c_str(), 0), xmlFreeTextWriter);
    if (!w)
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "'");
    const std::time_t now = std::time(nullptr);
    char timestamp[32];
    std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
    xmlTextWriterStartDocument(w.get(), "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(w.get(), x("testsuite"));
    attribute(w.get(), "name", suite_);
    attribute(w.get(), "tests", std::to_string(tests_));
    attribute(w.get(), "failures", std::to_string(failures_));
    attribute(w.get(), "errors", std::to_string(errors_));
    attribute(w.get(), "skipped", "0");
    attribute(w.get(), "time", fixed(seconds));
    attribute(w.get(), "timestamp", timestamp);
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, cases_)) > 0;)
        xmlTextWriterWriteRawLen(w.get(), x(buffer), static_cast<int>(got));
    xmlTextWriterEndElement(w.get());
    if (xmlTextWriterEndDocument(w.get()) < 0)
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "'");
}
