/*
 * Words the target for display, with the address's passwords masked and the profile named when
 * there is one.
 */
#include "Target.h"

#include "soap/UriReference.h"

#include <QCoreApplication>

QString targetOf(const ConnectionSettings& settings)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("Target", text); };
    const QString address = QString::fromStdString(soap::maskedPasswords(settings.address()));
    const QString target = settings.byWsdl ? tr("the endpoint the WSDL %1 names").arg(address) : address;
    if (settings.profile.empty())
        return target;
    const QString profile = QString::fromStdString(settings.profile);
    // Both arguments go into one arg() call: chained calls would take a "%2" inside the address,
    // as in "%20", for a placeholder.
    return settings.profileModified ? tr("%1 (profile %2, edited and not saved)").arg(target, profile)
                                    : tr("%1 (profile %2)").arg(target, profile);
}
