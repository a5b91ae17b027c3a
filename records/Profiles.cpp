#include "records/Profiles.h"

#include "records/ReplacingFile.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The most a profiles file may hold: a few hundred profiles fit in far less.
constexpr std::uintmax_t MaxFileSize = 1024 * 1024;

std::runtime_error fault(const std::filesystem::path& file, const std::string& what)
{
    return std::runtime_error("The profiles file '" + file.string() + "' " + what);
}

ConnectionProfile profileOf(const nlohmann::json& entry, const std::filesystem::path& file)
{
    if (!entry.is_object())
        throw fault(file, "holds a profile that is not a JSON object");
    ConnectionProfile p;
    for (const auto& item : entry.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        const auto text = [&](std::string& into) {
            if (!value.is_string())
                throw fault(file, "gives " + key + " as something other than a string");
            into = value.get<std::string>();
        };
        if (key == "name") text(p.name);
        else if (key == "endpoint") text(p.endpoint);
        else if (key == "wsdl") text(p.wsdl);
        else if (key == "user") text(p.user);
        else if (key == "caFile") text(p.caFile);
        else if (key == "certificate") text(p.certificate);
        else if (key == "key") text(p.key);
        else if (key == "acceptAnyCertificate") {
            if (!value.is_boolean())
                throw fault(file, "gives acceptAnyCertificate as something other than true or false");
            p.acceptAnyCertificate = value.get<bool>();
        } else if (key == "timeLimit") {
            if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > 86400)
                throw fault(file, "gives timeLimit as something other than seconds from 0 to 86400");
            p.timeLimit = value.get<double>();
        } else if (key == "password" || key == "passphrase") {
            throw fault(file, "holds a " + key + ": profiles keep none, the programs ask for it");
        } else {
            throw fault(file, "holds the key " + key + ", which a profile does not have");
        }
    }
    if (p.name.empty())
        throw fault(file, "holds a profile without a name");
    if (!p.endpoint.empty() && !p.wsdl.empty())
        throw fault(file, "gives the profile " + p.name + " both an endpoint and a WSDL");
    return p;
}

nlohmann::ordered_json jsonOf(const ConnectionProfile& p)
{
    nlohmann::ordered_json out{{"name", p.name}};
    for (const auto& [key, value] : {std::pair{"endpoint", &p.endpoint}, {"wsdl", &p.wsdl}, {"user", &p.user},
                                     {"caFile", &p.caFile}, {"certificate", &p.certificate}, {"key", &p.key}})
        if (!value->empty())
            out[key] = *value;
    if (p.acceptAnyCertificate)
        out["acceptAnyCertificate"] = true;
    if (p.timeLimit > 0)
        out["timeLimit"] = p.timeLimit;
    return out;
}

} // namespace

std::filesystem::path defaultProfilesFile()
{
#ifdef _WIN32
    const char* base = std::getenv("APPDATA");
    return std::filesystem::path(base ? base : ".") / "weighing-client" / "profiles.json";
#else
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::filesystem::path(config) / "weighing-client" / "profiles.json";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config" / "weighing-client" / "profiles.json";
#endif
}

Profiles::Profiles(std::filesystem::path file) : file_(std::move(file))
{
    std::error_code missing;
    if (!std::filesystem::exists(file_, missing))
        return;
    if (std::filesystem::file_size(file_, missing) > MaxFileSize)
        throw fault(file_, "is longer than " + std::to_string(MaxFileSize) + " bytes");
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
        throw fault(file_, "cannot be read");
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw fault(file_, std::string("is not valid JSON: ") + e.what());
    }
    if (!parsed.is_object() || !parsed.contains("profiles") || !parsed["profiles"].is_array())
        throw fault(file_, "has no \"profiles\" list");
    for (const auto& entry : parsed["profiles"]) {
        ConnectionProfile p = profileOf(entry, file_);
        if (find(p.name))
            throw fault(file_, "names the profile " + p.name + " twice");
        profiles_.push_back(std::move(p));
    }
}

const ConnectionProfile* Profiles::find(const std::string& name) const
{
    for (const ConnectionProfile& p : profiles_)
        if (p.name == name)
            return &p;
    return nullptr;
}

const ConnectionProfile& Profiles::named(const std::string& name) const
{
    if (const ConnectionProfile* p = find(name))
        return *p;
    std::string names;
    for (const ConnectionProfile& p : profiles_)
        names += (names.empty() ? "" : ", ") + p.name;
    throw std::runtime_error("No profile " + name + " in '" + file_.string() + "'" +
                             (names.empty() ? std::string(": it holds none") : "; it holds " + names));
}

void Profiles::put(ConnectionProfile profile)
{
    for (ConnectionProfile& p : profiles_)
        if (p.name == profile.name) {
            p = std::move(profile);
            return;
        }
    profiles_.push_back(std::move(profile));
}

void Profiles::rename(const std::string& from, const std::string& to)
{
    if (to.empty() || find(to))
        throw std::runtime_error(to.empty() ? "A profile needs a name" : "There is a profile " + to + " already");
    for (ConnectionProfile& p : profiles_)
        if (p.name == from)
            p.name = to;
}

void Profiles::remove(const std::string& name)
{
    std::erase_if(profiles_, [&](const ConnectionProfile& p) { return p.name == name; });
}

void Profiles::save() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ConnectionProfile& p : profiles_)
        list.push_back(jsonOf(p));
    const std::string text = nlohmann::ordered_json{{"profiles", list}}.dump(2) + "\n";
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    ReplacingFile written(file_.string(), "the profiles", true);
    written.file().write(text);
    written.commit();
}
