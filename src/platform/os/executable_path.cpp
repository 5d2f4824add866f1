#include "platform/os/executable_path.h"

#include <string>
#include <unistd.h>

namespace cx::platform {

std::filesystem::path executablePath() {
    // readlink does not say when it cut the name short: a result that fills the buffer is read again with a
    // larger one, up to the longest path the system allows.
    constexpr std::size_t kLongestPath = 65536;
    for (std::size_t size = 1024; size <= kLongestPath; size *= 2) {
        std::string name(size, '\0');
        const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
        if (length <= 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < name.size()) {
            name.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(std::move(name));
        }
    }
    return {};
}

std::filesystem::path executableDirectory() {
    return executablePath().parent_path();
}

} // namespace cx::platform
