// CUE sheets naming the binaries that lie beside the target's sheet: one per track mode as the disc-image
// builder writes them, then sheets in other letter cases and separators, with comments and the lines the
// reader passes over.
#include "seeds.h"
#include "support/disc/disc_image_builder.h"

#include <algorithm>

CX_FUZZ_SEEDS(cue_sheet_fuzz) {
    for (const cx::test::DiscTrackMode mode : cx::test::AllDiscTrackModes) {
        std::string name(cx::test::cueModeToken(mode));
        std::replace(name.begin(), name.end(), '/', '-');
        seeds.add(name, cx::test::cueSheetText("game.bin", mode));
    }
    seeds.add("case-and-separators", "file \"DISC\\track.BIN\" binary\r\n"
                                     "  track 01 mode2/2352\r\n"
                                     "    index 00 00:00:00\r\n"
                                     "    index 01 00:02:00\r\n");
    seeds.add("comments", "REM GENRE Action\n"
                          "REM DATE 1999\n"
                          "CATALOG 0000000000000\n"
                          "PERFORMER \"Nobody\"\n"
                          "FILE \"Disc/Track.Bin\" BINARY\n"
                          "  TRACK 1 MODE1/2352\n"
                          "    FLAGS DCP\n"
                          "    PREGAP 00:02:00\n"
                          "    INDEX 01 59:59:74\n");
    seeds.add("absolute-path",
              "FILE \"/tmp/../tmp/Game.Bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
}
