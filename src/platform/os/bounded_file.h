#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace cx::platform {

// A small settings or save file read whole, at most `limit` bytes, through one open descriptor: its type, its
// size and its bytes all come from the same file, so a file another program replaces meanwhile is read
// wholly from the old one or the new one. A FIFO in its place does not block the open.
struct BoundedFile {
    enum class Outcome : std::uint8_t {
        Read,       // bytes hold the whole file
        Missing,    // no file by that name (ENOENT)
        NotRegular, // a folder, a device, a FIFO ...
        TooLarge,   // over the limit, also when it grew past it while it was read
        Failed,     // the system refused a step: error says why
    };

    Outcome outcome = Outcome::Failed;
    int error = 0; // the errno of the refused step (Failed), or of the open (Missing)
    std::string bytes;
    // Which file the name stood for when it was opened (zero when it could not be examined), so that a
    // writer can tell later whether another program moved it.
    dev_t device = 0;
    ino_t inode = 0;
};

// Throws only when the bytes cannot be allocated.
BoundedFile readBoundedFile(const std::filesystem::path& path, std::uint64_t limit);

} // namespace cx::platform
