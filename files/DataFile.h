// Opening and reading the game's data files. Nothing here ever waits: a FIFO,
// a device or a socket in place of a file is refused at once (opening a FIFO
// for reading would wait for a writer, a device could be read for ever), as is
// a folder, and a file is never read past the size its reader can take, also
// where the file system does not tell its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace files {

// Why a file was not read. `cause` is the errno value where the system gave
// one; what() says it in the system's words.
class ReadFailure : public std::exception {
public:
    enum class Reason {
        CannotOpen, // the file is missing, not accessible, or no regular file
        TooLarge,   // larger than the reader's limit
        CannotRead, // an error while reading
    };

    ReadFailure(Reason reason, int cause);

    Reason reason() const { return reason_; }
    int cause() const { return cause_; }
    const char *what() const noexcept override { return text_.c_str(); }

private:
    Reason reason_;
    int cause_;
    std::string text_;
};

// A regular file open for reading; closed with the object.
class DataFile {
public:
    // Opens without waiting and refuses anything but a regular file: a folder
    // with EISDIR, the other kinds with cause 0, "Not a regular file". Throws
    // ReadFailure.
    explicit DataFile(const std::string &path);
    ~DataFile();
    DataFile(DataFile &&other) noexcept;
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;
    DataFile &operator=(DataFile &&) = delete;

    int descriptor() const { return descriptor_; }
    // The size that the file system gives when the file was opened.
    std::uint64_t size() const { return size_; }

    // The whole file, at most `maxBytes` of it: throws ReadFailure (TooLarge)
    // where the file system gives a larger size or the file holds more.
    std::vector<unsigned char> readAll(std::size_t maxBytes) const;

private:
    int descriptor_;
    std::uint64_t size_;
};

// The same for a file opened by name and read at once.
std::vector<unsigned char> readDataFile(const std::string &path, std::size_t maxBytes);

} // namespace files
