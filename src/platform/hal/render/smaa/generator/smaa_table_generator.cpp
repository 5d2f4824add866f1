// Writes the C++ source that carries the SMAA lookup tables: the area table row-delta coded, run-length
// packed and base64 encoded, and the search table base64 encoded. Run by the build; its only argument is the
// file to write. Exit code 0 on success, 1 when the file cannot be written.
#include "platform/hal/render/smaa/generator/smaa_layout.h"
#include "platform/hal/render/smaa/generator/smaa_table_packing.h"
#include "platform/hal/render/smaa/generator/smaa_tables.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kLineLength = 100;

void writeText(std::ofstream& out, const char* name, const std::string& text) {
    out << "const std::string_view " << name << " =\n";
    for (std::size_t at = 0; at < text.size(); at += kLineLength) {
        out << "    \"" << text.substr(at, kLineLength) << "\"\n";
    }
    out << "    \"\";\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smaa_table_generator <output.cpp>\n");
        return 1;
    }
    const std::vector<std::uint8_t> area = GR_SMAABuildAreaTable();
    const std::vector<std::uint8_t> search = GR_SMAABuildSearchTable();
    const std::string areaText =
        GR_SMAAEncodeBase64(GR_SMAAPackRuns(GR_SMAARowDelta(area, kGR_SMAAAreaRowBytes)));
    const std::string searchText = GR_SMAAEncodeBase64(search);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by smaa_table_generator at build time; do not edit.\n"
           "#include \"platform/hal/render/smaa/gr_smaa_lookup_text.h\"\n\n";
    writeText(out, "kGR_SMAAAreaText", areaText);
    writeText(out, "kGR_SMAASearchText", searchText);
    out.close();
    if (!out) {
        std::fprintf(stderr, "smaa_table_generator: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
