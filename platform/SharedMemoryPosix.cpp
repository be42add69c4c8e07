#include "platform/SharedMemory.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
// POSIX shared memory has one namespace for the whole machine; the user id in the name keeps
// each user's block apart, as the per-logon namespace does on Windows.
std::string posixName(const char* name)
{
    return "/" + std::string(name) + "_" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

// Another user may have made an object under our name before us; sharing it would let that
// user read and forge our records, so only a private object of our own is used.
bool isPrivateToUs(const struct stat& info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

int openOrCreate(const std::string& path, bool& created)
{
    created = false;
    int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
    {
        created = true;
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    return ::shm_open(path.c_str(), O_RDWR, 0600);
}
} // namespace

SharedMemory openSharedMemory(const char* name, std::size_t size)
{
    SharedMemory result;
    bool created = false;
    const int fd = openOrCreate(posixName(name), created);
    if (fd < 0)
        return result;

    struct stat info
    {
    };
    bool usable = ::fstat(fd, &info) == 0 && isPrivateToUs(info);

    // A new object has length 0, and one left by another build may be shorter than ours:
    // mapping past its end would fault on first touch, so it is grown first.
    if (usable && static_cast<std::size_t>(info.st_size) < size)
        usable = ::ftruncate(fd, static_cast<off_t>(size)) == 0;

    void* view = usable ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    // The mapping keeps the object alive on its own; the descriptor is not needed any more.
    ::close(fd);
    if (view == MAP_FAILED)
        return result;

    result.data = view;
    result.size = size;
    result.created = created;
    return result;
}

void closeSharedMemory(SharedMemory& memory)
{
    if (memory.data != nullptr)
        ::munmap(memory.data, memory.size);
    memory = SharedMemory{};
}

void removeSharedMemory(const char* name)
{
    ::shm_unlink(posixName(name).c_str());
}
} // namespace platform
