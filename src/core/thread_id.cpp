#include "core/thread_id.h"

#if defined(__linux__)
#include <unistd.h>
#else
#include <functional>
#include <thread>
#endif

namespace cx::core {

std::uint32_t currentThreadId() noexcept {
#if defined(__linux__)
    // Each thread asks the kernel once; the id never changes while the thread lives.
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
#else
    thread_local const auto id =
        static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    return id;
#endif
}

} // namespace cx::core
