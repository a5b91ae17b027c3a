#include "records/JUnitReport.h"

#include "records/ReplacingFile.h"
#include "records/Trace.h"

#include "soap/MessageText.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <filesystem>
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

// Takes every byte a writer gives, so that libxml2 never reports a failed
// write of its own on standard error; the file keeps the failure.
int writeTo(void* file, const char* bytes, int length)
{
    static_cast<CheckedFile*>(file)->write({bytes, static_cast<std::size_t>(length)});
    return length;
}

Writer writerInto(CheckedFile& file)
{
    Writer w(xmlNewTextWriter(xmlOutputBufferCreateIO(writeTo, nullptr, &file, nullptr)), xmlFreeTextWriter);
    if (!w)
        throw std::bad_alloc();
    return w;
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

JUnitCase junitCaseOf(const RecordResult& result)
{
    using Verdict = RecordResult::Verdict;
    JUnitCase c;
    c.name = result.name;
    c.seconds = result.seconds;
    c.properties = {{"line", std::to_string(result.line)}, {"SHNUMBER", result.shipment}};
    if (result.verdict == Verdict::Skipped) {
        c.kind = JUnitCase::Kind::Skipped;
        c.message = result.outcome();
    } else if (result.verdict != Verdict::Passed) {
        const bool failed = result.verdict == Verdict::Failed;
        c.kind = failed ? JUnitCase::Kind::Failure : JUnitCase::Kind::Error;
        c.message = failed ? "expected " + result.expectation() + ", got " + result.outcome() : result.error;
        c.type = !failed                   ? result.ending.junitType()
                 : result.contract.empty() ? "UnexpectedAnswer"
                                           : "ContractViolation";
        c.text = "expected: " + result.expectation() + "\ngot: " + result.outcome() + "\n";
        c.systemOut = result.exchanges;
    }
    return c;
}

std::string junitClassNameOf(const std::string& command, const std::string& file)
{
    std::string name = "weighing-cli " + command + (file.empty() ? "" : " " + std::filesystem::path(file).filename().string());
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

JUnitReport::JUnitReport(std::string path, std::string suite, std::string className, std::string file)
    : path_(std::move(path)), suite_(std::move(suite)), className_(std::move(className)), file_(std::move(file)),
      cases_(std::tmpfile())
{
    // Whether the report can be written at all, before anything is sent; a report there stays until the new one is whole.
    CheckedFile probe(std::fopen(path_.c_str(), "ab"));
    probe.close();
    if (probe.error())
        throw std::runtime_error("Cannot write the JUnit report to '" + path_ + "': " + probe.reason());
    if (cases_.error())
        throw std::runtime_error("Cannot make a temporary file for the JUnit report: " + cases_.reason());
}

void JUnitReport::add(const JUnitCase& c)
{
    using Kind = JUnitCase::Kind;
    ++tests_;
    {
        Writer w = writerInto(cases_);
        xmlTextWriterStartElement(w.get(), x("testcase"));
        attribute(w.get(), "name", c.name);
        attribute(w.get(), "classname", className_);
        if (!file_.empty())
            attribute(w.get(), "file", file_);
        attribute(w.get(), "time", fixed(c.seconds));
        if (!c.properties.empty()) {
            xmlTextWriterStartElement(w.get(), x("properties"));
            for (const auto& [name, value] : c.properties)
                property(w.get(), name.c_str(), value);
            xmlTextWriterEndElement(w.get());
        }
        if (c.kind == Kind::Skipped) {
            ++skipped_;
            xmlTextWriterStartElement(w.get(), x("skipped"));
            attribute(w.get(), "message", c.message);
            xmlTextWriterEndElement(w.get());
        } else if (c.kind != Kind::Passed) {
            ++(c.kind == Kind::Failure ? failures_ : errors_);
            xmlTextWriterStartElement(w.get(), x(c.kind == Kind::Failure ? "failure" : "error"));
            attribute(w.get(), "message", c.message);
            attribute(w.get(), "type", c.type);
            xmlTextWriterWriteString(w.get(), x(soap::printableText(c.text).c_str()));
            xmlTextWriterEndElement(w.get());
        }
        if (!c.systemOut.empty()) {
            xmlTextWriterStartElement(w.get(), x("system-out"));
            xmlTextWriterWriteString(w.get(), x(soap::printableText(c.systemOut).c_str()));
            xmlTextWriterEndElement(w.get());
        }
        xmlTextWriterEndElement(w.get());
    }
    cases_.flush();
    if (cases_.error())
        throw std::runtime_error("Cannot keep the JUnit report's cases in a temporary file: " + cases_.reason());
}

void JUnitReport::finish(const RunDescription& run)
{
    if (run.verdict == RunDescription::Verdict::Interrupted) {
        JUnitCase stopped;
        stopped.name = "run interrupted";
        stopped.seconds = run.seconds();
        stopped.kind = JUnitCase::Kind::Failure;
        stopped.message = "run interrupted " + run.interruption;
        stopped.type = "RunInterrupted";
        stopped.text = run.text();
        add(stopped);
    }
    std::rewind(cases_.get());
    ReplacingFile replacing(path_, "the JUnit report", false);
    CheckedFile& report = replacing.file();
    // When the run began, in UTC: the schema's dateTime without a zone, as Jenkins and GitLab read it.
    std::string timestamp = utcTimestamp(run.started);
    timestamp.resize(timestamp.find('.'));
    {
        Writer w = writerInto(report);
        xmlTextWriterStartDocument(w.get(), "1.0", "UTF-8", nullptr);
        xmlTextWriterStartElement(w.get(), x("testsuite"));
        attribute(w.get(), "name", suite_);
        attribute(w.get(), "tests", std::to_string(tests_));
        attribute(w.get(), "failures", std::to_string(failures_));
        attribute(w.get(), "errors", std::to_string(errors_));
        attribute(w.get(), "skipped", std::to_string(skipped_));
        attribute(w.get(), "time", fixed(run.seconds()));
        attribute(w.get(), "timestamp", timestamp);
        xmlTextWriterStartElement(w.get(), x("properties"));
        for (const RunDescription::Field& f : run.fields())
            property(w.get(), f.name.c_str(), fieldText(f.value) + (f.note.empty() ? "" : ": " + f.note));
        xmlTextWriterEndElement(w.get());
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, cases_.get())) > 0;)
            xmlTextWriterWriteRawLen(w.get(), x(buffer), static_cast<int>(got));
        xmlTextWriterEndElement(w.get());
        xmlTextWriterEndDocument(w.get());
    }
    replacing.commit();
}

std::unique_ptr<JUnitReport> recordRunReport(const std::string& path, const std::string& file)
{
    // The suite is named by the file's name alone, so that the same file gives the same name however it
    // was given: relative on a command line, absolute from the workbench's dialog.
    return std::make_unique<JUnitReport>(path, "weighing-cli check " + std::filesystem::path(file).filename().string(),
                                         junitClassNameOf("check", file), file);
}
