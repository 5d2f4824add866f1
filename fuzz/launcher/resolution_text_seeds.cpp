// Resolution texts as a user types them: plain, with blanks, the multiplication sign, upper case, at the
// limits, and a few that are refused.
#include "seeds.h"

CX_FUZZ_SEEDS(resolution_text_fuzz) {
    seeds.add("plain", "1920x1080");
    seeds.add("blanks", " 1280 x 720 ");
    seeds.add("sign", "1920 \xC3\x97 1080");
    seeds.add("upper", "640X480");
    seeds.add("limits", "16384x16384");
    seeds.add("small", "320x240");
    seeds.add("two-signs", "1920x1080x2");
    seeds.add("cyrillic", "\xD0\xA8\xD0\x98\xD0\xA0\xD0\x98\xD0\x9D\xD0\x90 x 1080");
}
