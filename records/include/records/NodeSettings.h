// What every command gives its proxies' web nodes: credentials, TLS
// settings, the time limit, the trace, and Ctrl-C. Secrets are gathered once,
// before anything is sent, so that a missing one ends the run early.
#pragma once

#include "records/Options.h"
#include "records/Trace.h"

#include "soap/HttpBinding.h"

#include <atomic>
#include <memory>
#include <string>

class NodeSettings {
public:
    // Raises std::runtime_error when a password or passphrase is needed and no source gives it.
    NodeSettings(const Options& o, const std::atomic<bool>& interrupted);

    // Whether certificates go unchecked (--insecure): reports say so.
    bool insecure() const { return settings_.AcceptAnyCertificate; }

    // The trace file, when there is one.
    TraceFile* trace() const { return trace_.get(); }
    // Raises when the trace could not be written so far.
    void checkTrace() const;
    // Closes the trace once no binding writes to it any more; raises when it could not be written.
    void finishTrace() const;

    // Gives `node` the settings; with `traced`, the trace file follows its exchanges.
    void applyTo(soap::HttpBinding& node, bool traced = true) const;

private:
    soap::HttpSettings settings_;
    const std::atomic<bool>& interrupted_;
    std::unique_ptr<TraceFile> trace_;
};

// The host of `url` (an http or https URL), lower-case, without brackets; empty for anything else.
std::string hostOf(const std::string& url);
