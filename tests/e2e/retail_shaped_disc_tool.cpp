// Writes the retail-shaped disc (corvane.cue and corvane.bin: missions 0 to 2 and the title screen's images)
// into the folder given, with the retail-shaped guest program built beside this tool as its boot executable.
// Usage: cx_retail_shaped_disc <folder>
#include "support/disc/retail_shaped_disc.h"
#include "support/temp_dir.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: cx_retail_shaped_disc <folder>\n";
        return 64;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const cx::test::DiscImagePaths paths =
            cx::test::buildRetailShapedDisc(folder, cx::test::readFile(CX_GUEST_RETAIL_MISSION));
        std::cout << paths.cue.string() << "\n" << paths.bin.string() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "cx_retail_shaped_disc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
