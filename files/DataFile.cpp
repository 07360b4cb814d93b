/*
 * Reads a regular file whole into memory, up to a byte limit set by the caller. Opening takes a
 * descriptor and the size the file reports; reading uses that size as a first guess and goes on
 * until the system signals the end. Failures leave as a ReadFailure that tells opening, reading
 * and excess size apart.
 */
#include "DataFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

std::string describe(ReadFailure::Reason reason, int cause)
{
    if (cause != 0)
        return std::strerror(cause);
    return reason == ReadFailure::Reason::TooLarge ? "File too large" : "Not a regular file";
}

} // namespace

ReadFailure::ReadFailure(Reason reason, int cause) : reason_(reason), cause_(cause), text_(describe(reason, cause)) {}

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below then
// rejects it.
DataFile::DataFile(const std::string &path)
    : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), size_(0)
{
    if (descriptor_ < 0)
        throw ReadFailure(ReadFailure::Reason::CannotOpen, errno);
    struct stat status {};
    const int cause = ::fstat(descriptor_, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    // The destructor does not run when a constructor throws, so the descriptor is closed here,
    // after errno was saved in cause.
    if (cause != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor_);
        throw ReadFailure(ReadFailure::Reason::CannotOpen, cause);
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
}

DataFile::~DataFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

DataFile::DataFile(DataFile &&other) noexcept : descriptor_(other.descriptor_), size_(other.size_)
{
    // Keeps the moved-from object's destructor from closing the same descriptor.
    other.descriptor_ = -1;
}

std::vector<unsigned char> DataFile::readAll(std::size_t maxBytes) const
{
    if (size_ > maxBytes)
        throw ReadFailure(ReadFailure::Reason::TooLarge, 0);
    // Files such as those of /proc tell no size: they are read up to the limit
    // and one byte more, which shows that they hold too much.
    std::vector<unsigned char> bytes(size_ > 0 ? size_ + 1 : std::min<std::size_t>(maxBytes + 1, 1 << 16));
    std::size_t used = 0;
    for (;;) {
        // A full buffer here holds at most maxBytes, so it can still grow: with a limit of 100000,
        // from 65536 to 100001 bytes.
        if (used == bytes.size())
            bytes.resize(std::min(maxBytes + 1, 2 * bytes.size()));
        const ssize_t count = ::read(descriptor_, bytes.data() + used, bytes.size() - used);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw ReadFailure(ReadFailure::Reason::CannotRead, errno);
        }
        used += static_cast<std::size_t>(count);
        if (used > maxBytes)
            throw ReadFailure(ReadFailure::Reason::TooLarge, 0);
    }
    bytes.resize(used);
    return bytes;
}

std::vector<unsigned char> readDataFile(const std::string &path, std::size_t maxBytes)
{
    return DataFile(path).readAll(maxBytes);
}

} // namespace files
