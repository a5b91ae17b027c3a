// Setting a variable of the process's environment, as each system does it.
#pragma once

#include <cstdlib>
#include <string>

// An empty value removes the variable.
inline void setEnvironment(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
#endif
}
