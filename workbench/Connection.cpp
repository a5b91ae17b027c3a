/*
 * Turns the tester's settings into a service port ready for calls. connect() creates the port for
 * address(), lets applyTo() set up its binding and then attaches the exchange log to the same
 * binding.
 */
#include "Connection.h"

#include "service/TALUN_0602.h"

std::string ConnectionSettings::address() const
{
    if (byWsdl)
        return wsdl.empty() ? TALUN_0602::DefaultWsdlAddress() : wsdl;
    return endpoint.empty() ? TALUN_0602::DefaultEndpointAddress() : endpoint;
}

void ConnectionSettings::applyTo(soap::HttpBinding& binding, const std::atomic<bool>& cancel) const
{
    // Seconds become whole milliseconds: 2.5 gives 2500, and 0 stays 0.
    binding.MaxTime = static_cast<int>(timeLimit * 1000);
    binding.CaFile = caFile;
    binding.ClientCertificate = certificate;
    binding.ClientKey = key;
    binding.KeyPassphrase = keyPassphrase;
    binding.AcceptAnyCertificate = acceptAnyCertificate;
    if (!user.empty()) {
        binding.UserName = user;
        binding.Password = password;
    }
    // The hook keeps a reference to `cancel`, so the flag must outlive the binding and any call
    // made through it.
    binding.Hooks.abandon = [&cancel] { return cancel.load(); };
}

Connection ConnectionSettings::connect(const std::atomic<bool>& cancel, bool keepRaw) const
{
    Connection connection{GetTALUN_0602Soap(byWsdl, address()), std::make_unique<ExchangeLog>(keepRaw)};
    soap::HttpBinding& binding = connection.port->Proxy().HTTPWebNode();
    applyTo(binding, cancel);
    connection.log->attach(binding);
    return connection;
}

std::string ConnectionSettings::profileLabel() const
{
    return profile.empty() || !profileModified ? profile : profile + " (edited, not saved)";
}
