#pragma once

#include <cstddef>
#include <cstdint>

// Named memory shared by every process of the same user (on Windows: of the same logon session).
namespace platform
{
struct SharedMemory
{
    void* data = nullptr;     // the mapped view; null when the block is unavailable
    std::size_t size = 0;     // bytes mapped (the size asked for)
    bool created = false;     // this call made the object, so its contents are all zeros
    std::intptr_t handle = 0; // what the platform must keep open while the view is mapped
};

// Creates or opens the block called `name` (a plain word such as "QuarnLink_v2"; the platform
// turns it into its own per-user name) and maps `size` bytes of it read/write. An existing block
// that is shorter is grown; one that cannot be grown, or that another user could reach, gives
// an unmapped result. The block itself is never removed: other processes may still use it.
SharedMemory openSharedMemory(const char* name, std::size_t size);

// Unmaps the view and releases the handle; the result is unmapped afterwards.
void closeSharedMemory(SharedMemory& memory);

// Removes the named block from the system so that the next open starts from zeros. The product
// never calls this; tests use it to clean up the private blocks they made.
void removeSharedMemory(const char* name);
} // namespace platform
