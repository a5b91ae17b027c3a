#include "records/NodeSettings.h"

#include "records/Secrets.h"

#include "service/TALUN_0602.h"
#include "soap/Text.h"
#include "soap/UriReference.h"

#include <iostream>

namespace {

// Where the password is for: the WSDL's server when the WSDL comes over
// http, else the endpoint's.
std::string credentialsHost(const Options& o)
{
    if (soap::isHttpLocation(o.wsdl))
        return hostOf(o.wsdl);
    return hostOf(o.endpoint.empty() ? TALUN_0602::DefaultEndpointAddress() : o.endpoint);
}

} // namespace

std::string hostOf(const std::string& url)
{
    const std::string origin = soap::originOf(url);
    const std::size_t start = origin.find("://");
    if (start == std::string::npos)
        return {};
    std::string host = origin.substr(start + 3);
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos)
        host.erase(colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

NodeSettings::NodeSettings(const Options& o, const std::atomic<bool>& interrupted) : interrupted_(interrupted)
{
    // Looked for once: without a file libcurl would look for one at every call.
    settings_.UseNetrc = netrcExists(o.netrcFile);
    settings_.NetrcFile = o.netrcFile;
    settings_.MaxTime = static_cast<int>(o.maxTime * 1000);
    settings_.CaFile = o.caFile;
    settings_.CaPath = o.caPath;
    settings_.ClientCertificate = o.certificate;
    settings_.ClientKey = o.key;
    settings_.AcceptAnyCertificate = o.insecure;
    if (!o.user.empty()) {
        settings_.UserName = o.user;
        settings_.Password = findPassword(o.user, credentialsHost(o), o.passwordFile, o.netrcFile);
    }
    if (!o.certificate.empty()) {
        const std::string& keyFile = o.key.empty() ? o.certificate : o.key;
        if (keyNeedsPassphrase(keyFile))
            settings_.KeyPassphrase = findPassphrase(keyFile, o.keyPassphraseFile);
    }
    if (o.insecure)
        std::cerr << "weighing-cli: warning: --insecure: no server certificate is checked, so anyone on the way "
                     "can read and change the exchange\n";
    if (!o.trace.empty())
        trace_ = std::make_unique<TraceFile>(o.trace);
}

void NodeSettings::checkTrace() const
{
    if (trace_)
        trace_->check();
}

void NodeSettings::finishTrace() const
{
    if (trace_)
        trace_->close();
}

void NodeSettings::applyTo(soap::HttpBinding& node, bool traced) const
{
    // Only what the command line sets: the rest stays as the proxy was configured.
    node.UseNetrc = settings_.UseNetrc;
    node.NetrcFile = settings_.NetrcFile;
    node.MaxTime = settings_.MaxTime;
    node.CaFile = settings_.CaFile;
    node.CaPath = settings_.CaPath;
    node.ClientCertificate = settings_.ClientCertificate;
    node.ClientKey = settings_.ClientKey;
    node.KeyPassphrase = settings_.KeyPassphrase;
    node.AcceptAnyCertificate = settings_.AcceptAnyCertificate;
    if (!settings_.UserName.empty()) {
        node.UserName = settings_.UserName;
        node.Password = settings_.Password;
    }
    node.Hooks.abandon = [&interrupted = interrupted_] { return interrupted.load(); };
    if (trace_ && traced)
        trace_->attach(node);
}
