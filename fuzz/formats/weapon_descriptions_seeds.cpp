// WEAPDESC.TXT files: the count record and two weapons with every keyed line, a file with CR LF line ends
// and the typographic apostrophe, and records without keys or text after the last one.
#include "seeds.h"

using namespace std::string_literals;

CX_FUZZ_SEEDS(weapon_descriptions_fuzz) {
    seeds.add("two-weapons", "WEAPON_COUNT\n2\n*\n"
                             " Carbine\t\n"
                             "Fire rate\tIIII\n"
                             "Damage\tI I I\n"
                             "Clip size\t 20\n"
                             "Max rounds\t 200 \n"
                             "Description:\n"
                             "Light and\n\n"
                             " quick.\n"
                             "*\n"
                             "LAUNCHER\n"
                             "Damage\tIIIIIIII\n"
                             "Fire rate I\n"
                             "Description:\n"
                             "Don\x92t stand close.\n"
                             "Max rounds\n"
                             "*\n");
    seeds.add("crlf", "weapon_count\r\n1\r\n*\r\nRIFLE\r\nFire rate\tIIIII\r\nDamage\tIIII\r\n"
                      "Clip size\t30\r\nMax rounds\t300\r\nDescription:\r\nIt\x92s long.\r\n"s);
    seeds.add("keyless-records",
              "*\n*\n\nB\nFire rate\tIII\n*\nC\nDescription:\nlast\n\0ignored after the NUL"s);
}
