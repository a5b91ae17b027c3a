/*
 * Gives tests device names and a named pipe that exists for as long as the object holds its
 * handle.
 */
#include "support/SpecialFiles.h"

#include <stdexcept>

#include <windows.h>

const char* fullDevice()
{
    // There is no name to give here, so a caller must test for null first.
    return nullptr;
}

const char* endlessDevice()
{
    return "\\\\.\\NUL";
}

struct NamedPipe::System {
    HANDLE pipe;
};

NamedPipe::NamedPipe() : path_("\\\\.\\pipe\\wsdl-" + std::to_string(GetCurrentProcessId()))
{
    const HANDLE pipe = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateNamedPipe failed");
    system_ = std::make_unique<System>(System{pipe});
}

NamedPipe::~NamedPipe()
{
    CloseHandle(system_->pipe);
}
