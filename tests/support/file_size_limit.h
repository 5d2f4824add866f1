#pragma once

#include <csignal>
#include <sys/resource.h>

namespace cx::test {

// While it lives, no file of the process may grow past the limit: a write that would fails part of the way
// through with EFBIG, for root as well, which a read-only folder does not stop. The signal that would end the
// process is ignored meanwhile. A limit of 0 changes nothing.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (bytes == 0 || ::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            return;
        }
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        limited_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!limited_) {
            std::signal(SIGXFSZ, previousHandler_);
        }
    }
    ~FileSizeLimit() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &previous_);
            std::signal(SIGXFSZ, previousHandler_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool limited() const { return limited_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool limited_ = false;
};

} // namespace cx::test
