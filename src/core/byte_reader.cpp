/*
 * Raises the shared InvalidData error for the inline range-checked readers.
 */
#include "core/byte_reader.h"

namespace cx::core {

void throwInvalidData(const char* message) {
    throw Error(ErrorKind::InvalidData, message);
}

} // namespace cx::core
