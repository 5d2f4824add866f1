#pragma once

// The first mission's scripted marks for its special actors, by special slot number: where a restart puts them
// and the path the class-1 actor walks, kept once for the restart and for the bounds the actors roam in.

#include <array>

namespace cx::game {

struct FirstMissionMark {
    double x;
    double y;
    double z;
};

// A places a class-53 actor; B places a class-1 actor facing C; C, D and E are the class-1 actor's path, whose
// points its renderer words hold (C and E, then C and D).
struct FirstMissionMarks {
    FirstMissionMark a;
    FirstMissionMark b;
    FirstMissionMark c;
    FirstMissionMark d;
    FirstMissionMark e;

    constexpr std::array<FirstMissionMark, 3> path() const { return {c, d, e}; }
};

inline constexpr std::array<FirstMissionMarks, 2> kFirstMissionMarks = {{
    {{3925, -2133, 1670}, {3524, -2741, 8329}, {3522, -2734, 7243}, {3503, -2133, 7123}, {3236, -2133, 4483}},
    {{5340, -2133, 3176}, {4189, -2741, 8322}, {3863, -2734, 6745}, {3844, -2133, 6625}, {2989, -2133, 4376}},
}};

} // namespace cx::game
