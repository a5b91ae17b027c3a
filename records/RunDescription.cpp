#include "records/RunDescription.h"

#include "records/Trace.h"

#include "service/Commands.h"
#include "service/TestRecord.h"
#include "soap/HTTPRIO.h"
#include "soap/UriReference.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

std::string RunDescription::verdictText() const
{
    static constexpr const char* Verdicts[] = {"PASSED", "FAILED", "INTERRUPTED"};
    return Verdicts[static_cast<int>(verdict)];
}

std::string RunDescription::headline() const
{
    return verdictText() + (verdict == Verdict::Interrupted && !interruption.empty() ? " " + interruption : "");
}

std::vector<RunDescription::Field> RunDescription::fields() const
{
    std::vector<Field> out{{"verdict", verdictText(), {}}};
    const auto add = [&](std::string name, nlohmann::ordered_json value, std::string note = {}) {
        out.push_back({std::move(name), std::move(value), std::move(note)});
    };
    if (verdict == Verdict::Interrupted)
        add("interrupted", interruption);
    add("program", program);
    add("command", command);
    // An address may carry a password (http://user:password@host/): reports show it masked.
    add("endpoint",
        endpoint.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(soap::maskedPasswords(endpoint)),
        endpoint.empty() ? "no call got as far as an address" : "");
    if (!wsdl.empty()) {
        add("wsdl", soap::maskedPasswords(wsdl), "the endpoint is the one it names");
        add("wsdlService", wsdlService);
        add("wsdlPort", wsdlPort);
    }
    if (!profile.empty())
        add("profile", profile);
    add("concurrency", concurrency);
    if (workers > 0)
        add("workers", workers);
    if (rate > 0)
        add("ratePerSecond", rate);
    if (duration > 0) {
        add("durationSeconds", duration);
        add("graceSeconds", grace, "the calls under way when the duration ended were given this long to end");
    }
    if (calls > 0)
        add("calls", calls);
    if (timeLimit > 0)
        add("timeLimitSeconds", timeLimit, "each call or WSDL fetch as a whole");
    if (failFast)
        add("failFast", true);
    if (!records.empty()) {
        add("recordFile", records);
        if (!recordsSha256.empty())
            add("recordFileSha256", recordsSha256);
    }
    add("insecure", insecure, insecure ? "server certificates were not checked" : "");
    add("lenientContract", lenientContract,
        lenientContract ? "the contract was judged leniently: its differences are reported as notes" : "");
    add("started", utcTimestamp(started));
    add("ended", utcTimestamp(ended));
    return out;
}

nlohmann::ordered_json RunDescription::json() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Field& f : fields())
        object[f.name] = f.value;
    return object;
}

std::string RunDescription::text() const
{
    std::string out;
    for (const Field& f : fields())
        out += f.name + ": " + fieldText(f.value) + (f.note.empty() ? "" : " (" + f.note + ")") + "\n";
    return out;
}

std::string fieldText(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "none";
    if (value.is_number_float()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", value.get<double>());
        return text;
    }
    return value.dump();
}

std::string fileSha256(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || !EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr))
        throw std::bad_alloc();
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        EVP_DigestUpdate(digest.get(), buffer, static_cast<std::size_t>(file.gcount()));
    if (!file.eof() || file.bad())
        throw std::runtime_error("Cannot read the record file '" + path + "' to make its SHA-256");
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), sum, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", sum[i]);
        hex += pair;
    }
    return hex;
}

std::string endpointOf(TALUN_0602Soap& port)
{
    soap::THTTPRIO& proxy = port.Proxy();
    if (!proxy.WSDLLocation().empty()) {
        try {
            const auto request = TALUN_0602::testRequest();
            submissionRequest(port, *request);
        } catch (const std::exception&) {
            return {};
        }
    }
    return proxy.HTTPWebNode().URL();
}
