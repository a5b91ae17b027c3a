// How the workbench reaches the service: an endpoint address or a WSDL
// location, the credentials, the binding's TLS settings and a time limit
// per call. The password and the key's passphrase live for the session only.
#pragma once

#include "records/RecordRun.h"

#include "soap/HttpBinding.h"

#include <atomic>
#include <string>

struct ConnectionSettings {
    std::string profile;         // the name of the profile these are, empty for none
    bool profileModified = false;   // they differ from that profile as saved
    bool byWsdl = false;
    std::string endpoint;        // empty: the built-in endpoint address
    std::string wsdl;            // empty: the built-in WSDL location
    std::string user;
    std::string password;        // never stored
    std::string caFile;
    std::string certificate;
    std::string key;
    std::string keyPassphrase;   // never stored
    bool acceptAnyCertificate = false;
    double timeLimit = 0;        // seconds per call; 0: none

    // The address records go to, or the WSDL they are sent as, as the user sees it.
    std::string address() const;
    // The profile as the history names it: "test", "test (edited, not saved)", or empty for none.
    std::string profileLabel() const;

    // A port with these settings whose calls are given up soon after
    // `cancel` turns true; with `keepRaw` its log keeps the bytes of each
    // exchange too.
    Connection connect(const std::atomic<bool>& cancel, bool keepRaw = true) const;
    // The binding settings alone, for a WSDL fetch.
    void applyTo(soap::HttpBinding& binding, const std::atomic<bool>& cancel) const;
};
