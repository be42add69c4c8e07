#include "platform/SharedMemory.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace platform
{
namespace
{
// The per-logon "Local" namespace keeps every user's block apart, with the default security of
// the creating user.
std::wstring mappingName(const char* name)
{
    std::wstring wide = L"Local\\";
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (length > 1)
    {
        std::wstring converted(static_cast<size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, name, -1, converted.data(), length);
        converted.resize(static_cast<size_t>(length - 1));
        wide += converted;
    }
    return wide;
}
} // namespace

SharedMemory openSharedMemory(const char* name, std::size_t size)
{
    SharedMemory result;
    const auto wideName = mappingName(name);
    const auto size64 = static_cast<unsigned long long>(size);
    HANDLE mapping =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                             static_cast<DWORD>(size64 & 0xffffffffu), wideName.c_str());
    if (mapping == nullptr)
        return result;
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;

    // An existing block keeps its size; when it is shorter than asked, the view cannot be
    // mapped and the block stays unavailable to this process.
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr)
    {
        ::CloseHandle(mapping);
        return result;
    }

    result.data = view;
    result.size = size;
    result.created = created;
    result.handle = reinterpret_cast<std::intptr_t>(mapping);
    return result;
}

void closeSharedMemory(SharedMemory& memory)
{
    if (memory.data != nullptr)
        ::UnmapViewOfFile(memory.data);
    if (memory.handle != 0)
        ::CloseHandle(reinterpret_cast<HANDLE>(memory.handle));
    memory = SharedMemory{};
}

// A mapping lives as long as some process holds a handle to it and cannot be removed by name:
// once the last user closes it, the next open starts from zeros.
void removeSharedMemory(const char*)
{
}
} // namespace platform
