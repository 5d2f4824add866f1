// launcher.ini files: what the writer makes of the defaults, a hand-edited file with comments, odd spacing,
// "\r\n" ends, duplicates and values outside the rules, and files that stop half-way through a line.
#include "seeds.h"

// Each seed is the whole text of one document, with no framing around it, because the target
// parses its input from the first byte to the last.
CX_FUZZ_SEEDS(launcher_ini_fuzz) {
    // SMAA=1 goes with MSAA=0 here because the target's rules allow SMAA only while MSAA is 0.
    seeds.add("defaults",
              "[Graphics]\nWidth=1280\nHeight=720\nMSAA=0\nBilinear=1\nTrilinear=1\nAnisotropic=1\n"
              "SMAA=1\nVolumetricEffects=0\nMissionSkyboxes=0\nVSync=1\nFrameLimit=60\nFullscreen=0\n"
              "Aspect=0\nFmvWidescreen=1\nHdTextures=1\nShowFps=0\nCrosshair=0\n\n"
              "[KeyboardMouse]\nMouseSensitivity=50\nMouseTurn=1\nMoveForward=26\nMoveBackward=22\n"
              "TurnLeft=4\nTurnRight=7\nStrafeLeft=20\nStrafeRight=8\nRun=225\nRoll=44\nReload=21\n"
              "Aim=4097\nFire=4096\nCrouch=6\nInteract=9\nTargetLock=43\nQuickTurn=42\nQuickWeapon=4098\n"
              "PreviousWeapon=47\nNextWeapon=48\nWeaponMenuPrevious=4102\nWeaponMenuNext=4101\n"
              "Pause=41\nQuickWeapon1=30\nQuickWeapon2=31\nQuickWeapon3=32\nQuickWeapon4=33\n"
              "QuickWeapon5=34\nQuickWeapon6=35\nQuickWeapon7=36\nQuickWeapon8=37\nQuickWeapon9=38\n"
              "QuickWeapon10=39\n\n"
              "[Game]\nSkipIntro=0\nShowConsole=0\nLocale=0\nImage=/home/user/discs/Corvane.cue\n\n"
              "[Controller]\nPromptStyle=0\nProtocol=0\nVibration=1\n\n"
              "[Cheats]\nInfiniteHealth=0\nInfiniteArmor=0\nInfiniteAmmo=0\nInfiniteTimer=0\n"
              "AllWeapons=0\nOneShotKills=0\nWeakEnemies=0\nStageSelect=0\n\n"
              "[ControllerBindings]\nChangeWeapon=1024\nShoot=512\nKneel=8192\nRollZoomOut=16384\n"
              "StepRight=4096\nStepLeft=1\nTargetLock=2048\nUseZoomIn=32768\nAim=256\nStickLayout=0\n");
    // Several numbers sit where a narrowing cast would hide the error: 65562 is 65536 + 26 and
    // would become key 26, and 4294967297 is 2^32 + 1 and would become protocol 1. SMAA=1 with
    // MSAA=8 breaks the rule that excludes the pair, and 0x780 is 1920 in hexadecimal. The second
    // Graphics section repeats keys under a differently spelled header, and Mods must keep its
    // place when the settings are stored.
    seeds.add("hand-edited", "; settings of my own\r\n"
                             "loose line\r\n"
                             "  [ graphics ]  \r\n"
                             "  width = 0x780 \r\n"
                             "Height=1080px\r\n"
                             "SMAA=1\r\nMSAA=8\r\n"
                             "VolumetricEffects=2\r\n"
                             "FrameLimit=-20\r\n"
                             "# a hash comment\r\n"
                             "[KeyboardMouse]\r\n"
                             "Fire=65562\r\nAim=4103\r\nRun=102\r\nMouseSensitivity=-2147483648\r\n"
                             "[Controller]\r\nPromptStyle=-4\r\nProtocol=4294967297\r\n"
                             "[Game]\r\nLocale=2\r\nImage = C:\\Games\\Corvane (USA).cue \r\n"
                             "[ControllerBindings]\r\nShoot=16384\r\nStickLayout=3\r\nOldKey=1\r\n"
                             "\r\n; about the mods\r\n[Mods]\r\nShader=crt\r\n"
                             "[Graphics]\r\nWidth=640\r\nHeight=480\r\n");
    // The nine button values are distinct single bits, with Shoot in hexadecimal (0x8000 is
    // 32768). StickLayout=258 is 256 + 2, which would pass for 2 if cut to a byte, and
    // InfiniteArmor=5 is neither 0 nor 1.
    seeds.add("alternate-bindings", "[ControllerBindings]\nChangeWeapon=1\nShoot=0x8000\nKneel=16384\n"
                                    "RollZoomOut=8192\nStepRight=512\nStepLeft=256\nTargetLock=2048\n"
                                    "UseZoomIn=4096\nAim=1024\nStickLayout=258\n[Cheats]\nInfiniteHealth=1\n"
                                    "InfiniteArmor=5\n");
    // There is no final newline, and a height of 10 is below the minimum of 240, so 1920 by 10
    // must not come out of the reader.
    seeds.add("cut-short", "[Graphics]\nWidth=1920\nHeight=10");
    // Unclosed, empty and over-closed headers, a key without a value and a value without a key:
    // whatever the parser keeps of them, its text must parse back to the same text.
    seeds.add("broken-lines", "[Graphics\nWidth\n=800\n[]\n[Game]]\nImage=\n[Game]x\nImage= a\tb \n");
}
