// SYSTEM.CNF files as discs carry them, with the boot line written in the ways seen on real discs.
#include "seeds.h"

CX_FUZZ_SEEDS(system_cnf_fuzz) {
    seeds.add("plain", "BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    seeds.add("no-spaces", "BOOT=cdrom:QXUS_617.38;1\nTCB=4\n");
    seeds.add("lower-case-path", "BOOT = cdrom:\\\\game\\main.exe;1 \t\r\n");
    seeds.add("slashes-no-version", "TCB = 4\nBOOT\t=\tcdrom0:/DATA/BOOT.EXE\nEVENT = 16\n");
}
