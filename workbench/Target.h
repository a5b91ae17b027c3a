// Where records go, as the pages that send say it: the address (in WSDL
// mode the endpoint the WSDL names) and the profile in use, marked while
// the connection's edits of it are not saved.
#pragma once

#include "Connection.h"

#include <QString>

QString targetOf(const ConnectionSettings& settings);
