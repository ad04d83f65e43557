// Reads, writes and moves of a POSIX descriptor as the host calls of platform/host.h want them
// (the bytes moved or -errno, EINTR taken care of), for the hosts whose handles are descriptors
// or fall back to them: the Linux host for every handle, the browser and the memory host for
// the files. Signal-safe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform::posix {

long readDescriptor(int fd, uint8_t* buffer, std::size_t count);
long writeDescriptor(int fd, const uint8_t* data, std::size_t count);
void seekDescriptor(int fd, long bytes);

}  // namespace platform::posix
