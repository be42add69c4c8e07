// A second process for the shared-memory tests: opens the named block the test made, checks
// what the test wrote there and answers in it. Its exit code tells the test what it saw.
//   korvane_shared_memory_peer <name> <size>
//   0: answered; 2: bad arguments; 3: no block; 4: the block was new to it; 5: wrong contents.

#include "platform/SharedMemory.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const auto size = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    if (size < 16)
        return 2;

    auto memory = platform::openSharedMemory(argv[1], size);
    int result = 0;
    if (memory.data == nullptr)
        result = 3;
    else if (memory.created)
        result = 4;
    else
    {
        auto* bytes = static_cast<unsigned char*>(memory.data);
        if (std::memcmp(bytes, "TEST", 4) != 0 || bytes[size - 1] != 0x5a)
            result = 5;
        else
            std::memcpy(bytes + 8, "PEER", 4);
    }
    platform::closeSharedMemory(memory);
    return result;
}
