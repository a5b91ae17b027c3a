/*
 * Builds a JUnit XML report in two stages, because the suite's opening tag carries counts known
 * only at the end. Each add appends one finished testcase element to a temporary file and updates
 * the counters; finish writes the opening tag, copies the temporary file in behind it and closes
 * the report. finish must therefore come once, after the last add. Both stages go through
 * short-lived libxml2 writers, and nothing is locked, so calls must not overlap.
 */
#include "JUnitReport.h"

#include "soap/MessageText.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
    // printableText deals with the bytes XML cannot hold; the writer itself escapes quotes,
    // ampersands and angle brackets.
    xmlTextWriterWriteAttribute(w, x(name), x(soap::printableText(value).c_str()));
}

// Takes every byte a writer gives, so that libxml2 never reports a failed
// write of its own on standard error; the file keeps the failure.
int writeTo(void* file, const char* bytes, int length)
{
    static_cast<CheckedFile*>(file)->write({bytes, static_cast<std::size_t>(length)});
    return length;
}

// No close callback is passed, so freeing the writer flushes its buffer but leaves the file open
// for its owner. `file` must outlive the writer.
Writer writerInto(CheckedFile& file)
{
    Writer w(xmlNewTextWriter(xmlOutputBufferCreateIO(writeTo, nullptr, &file, nullptr)), xmlFreeTextWriter);
    if (!w)
        throw std::bad_alloc();
    return w;
}

// "weighing-cli check records_csv" for the file records.csv: no dot, so no package.
std::string classNameOf(const std::string& recordFile)
{
    // Folders are dropped first, so runs/records.csv and records.csv give the same class name.
    std::string name = "weighing-cli check " + std::filesystem::path(recordFile).filename().string();
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

void property(xmlTextWriterPtr w, const char* name, const std::string& value)
{
    xmlTextWriterStartElement(w, x("property"));
    attribute(w, "name", name);
    attribute(w, "value", value);
    xmlTextWriterEndElement(w);
}

std::string fixed(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

// Members are initialised in the order the class declares them, so path_ must stay declared ahead
// of report_, which opens path_ after the parameter has been moved from.
JUnitReport::JUnitReport(std::string path, const std::string& recordFile, bool insecure)
    : path_(std::move(path)), suite_("weighing-cli check " + recordFile),
      // Jenkins reads what comes before a class name's last dot as its package.
      className_(classNameOf(recordFile)), recordFile_(recordFile), insecure_(insecure),
      report_(std::fopen(path_.c_str(), "wb")), cases_(std::tmpfile())
{
    if (report_.error())
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "': " + report_.reason());
    if (cases_.error())
        throw std::runtime_error("Cannot make a temporary file for the JUnit report: " + cases_.reason());
}

void JUnitReport::add(const RecordResult& result)
{
    using Verdict = RecordResult::Verdict;
    // Counts every record; a passed one raises no other counter, so passed = tests - failures -
    // errors - skipped.
    ++tests_;
    {
        // The inner scope destroys the writer, and so empties its buffer into cases_, before the
        // flush and the error check below. No document is started, so the fragment has no XML
        // declaration and can be pasted inside the suite.
        Writer w = writerInto(cases_);
        xmlTextWriterStartElement(w.get(), x("testcase"));
        attribute(w.get(), "name", result.name);
        attribute(w.get(), "classname", className_);
        attribute(w.get(), "file", recordFile_);
        attribute(w.get(), "time", fixed(result.seconds));
        xmlTextWriterStartElement(w.get(), x("properties"));
        property(w.get(), "line", std::to_string(result.line));
        property(w.get(), "SHNUMBER", result.shipment);
        xmlTextWriterEndElement(w.get());
        if (result.verdict == Verdict::Skipped) {
            ++skipped_;
            xmlTextWriterStartElement(w.get(), x("skipped"));
            attribute(w.get(), "message", result.outcome());
            xmlTextWriterEndElement(w.get());
        } else if (result.verdict != Verdict::Passed) {
            const bool failed = result.verdict == Verdict::Failed;
            // Picks the counter that matches the element written next, so the suite's totals agree
            // with its cases.
            ++(failed ? failures_ : errors_);
            xmlTextWriterStartElement(w.get(), x(failed ? "failure" : "error"));
            attribute(w.get(), "message",
                      failed ? "expected " + result.expectation() + ", got " + result.outcome() : result.error);
            attribute(w.get(), "type", failed ? "UnexpectedAnswer" : "TransportOrFault");
            const std::string text = "expected: " + result.expectation() + "\ngot: " + result.outcome() + "\n";
            xmlTextWriterWriteString(w.get(), x(soap::printableText(text).c_str()));
            xmlTextWriterEndElement(w.get());
            // What was sent and received, heads included, credentials masked.
            if (!result.exchanges.empty()) {
                xmlTextWriterStartElement(w.get(), x("system-out"));
                xmlTextWriterWriteString(w.get(), x(soap::printableText(result.exchanges).c_str()));
                xmlTextWriterEndElement(w.get());
            }
        }
        xmlTextWriterEndElement(w.get());
    }
    cases_.flush();
    if (cases_.error())
        throw std::runtime_error("Cannot keep the JUnit report's cases in a temporary file: " + cases_.reason());
}

void JUnitReport::finish(double seconds)
{
    // Goes back to the first case; C also requires a repositioning between writing a stream and
    // reading it.
    std::rewind(cases_.get());
    const std::time_t now = std::time(nullptr);
    char timestamp[32];
    std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
    {
        // This scope, too, makes the writer hand over its last bytes before the report is closed.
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
        if (insecure_) {
            xmlTextWriterStartElement(w.get(), x("properties"));
            property(w.get(), "insecure", "true: server certificates were not checked");
            xmlTextWriterEndElement(w.get());
        }
        // The cases are already escaped XML, so they are copied raw; escaping them again would
        // turn their tags into text. The length is passed because the buffer has no terminating
        // zero, and a case may be split between two reads without harm.
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, cases_.get())) > 0;)
            xmlTextWriterWriteRawLen(w.get(), x(buffer), static_cast<int>(got));
        xmlTextWriterEndElement(w.get());
        xmlTextWriterEndDocument(w.get());
    }
    // Buffered bytes may fail to reach the disk only on closing, so the error is asked for
    // afterwards.
    report_.close();
    if (report_.error())
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "': " + report_.reason());
}
