// Named connection profiles: where records go and how (an endpoint or a
// WSDL, the user name, the TLS files, a time limit), never a password or a
// passphrase. One plain JSON file in the user's configuration folder, kept
// for its owner only, that the workbench and weighing-cli --profile both
// read, so that a tester can hand a colleague a profile file:
//
//   {"profiles": [{"name": "test", "endpoint": "https://weigh-test.example/TALUN_0602.asmx",
//                  "user": "alice", "caFile": "/etc/ssl/test-ca.pem", "timeLimit": 10}]}
//
// Keys: name (required, unique), endpoint or wsdl (not both), user, caFile,
// certificate, key, acceptAnyCertificate, timeLimit (seconds, 0: none).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ConnectionProfile {
    std::string name;
    std::string endpoint;   // empty, and `wsdl` empty too: the built-in endpoint
    std::string wsdl;       // records go where this WSDL says
    std::string user;
    std::string caFile;
    std::string certificate;
    std::string key;
    bool acceptAnyCertificate = false;
    double timeLimit = 0;

    bool operator==(const ConnectionProfile&) const = default;
};

// The profiles file where none is named: weighing-client/profiles.json in
// $XDG_CONFIG_HOME (else ~/.config), under Windows in %APPDATA%.
std::filesystem::path defaultProfilesFile();

class Profiles {
public:
    // Reads `file`; a file that is not there holds no profile. Raises
    // std::runtime_error naming the file and what is wrong with it.
    explicit Profiles(std::filesystem::path file);

    const std::vector<ConnectionProfile>& all() const { return profiles_; }
    const ConnectionProfile* find(const std::string& name) const;
    // The profile of that name; raises std::runtime_error naming the ones there are.
    const ConnectionProfile& named(const std::string& name) const;

    // Adds `profile`, or replaces the one of its name.
    void put(ConnectionProfile profile);
    void rename(const std::string& from, const std::string& to);
    void remove(const std::string& name);
    // Writes the file whole, for its owner only, in place of the one there
    // once it is whole. Raises std::runtime_error.
    void save() const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::vector<ConnectionProfile> profiles_;
};
