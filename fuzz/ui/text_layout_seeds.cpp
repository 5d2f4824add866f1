// Texts in each language at a few widths: words, explicit and empty lines, overlong words, accented and
// Cyrillic bytes.
#include "seeds.h"

#include <string>

CX_FUZZ_SEEDS(text_layout_fuzz) {
    const std::string texts[] = {"The quick brown fox jumps over the lazy dog",
                                 "A\n\nB", "WWWWWWWWWWWWWWWWWWWW A", "\x80\x81\x9A ok\n",
                                 "\xDF\xE0\xE1 \xFC\n\nMISSION COMPLETE  "};
    int n = 0;
    for (const std::string& text : texts) {
        for (const unsigned char width : {12, 48, 140}) {
            std::string seed;
            seed.push_back(static_cast<char>(n % 3));
            seed.push_back(static_cast<char>(width));
            seed += text;
            seeds.add("text" + std::to_string(n++), seed);
        }
    }
}
