#pragma once

#include "game/language/language.h"

// Every text the overlay shows, in English and in Portuguese; Portuguese is shown when it is the chosen
// language, English otherwise.

namespace cx::platform::overlay {

struct Caption {
    const char* english;
    const char* portuguese;

    const char* text() const { return game::isPortugueseLanguage() ? portuguese : english; }
};

inline constexpr Caption kTitle = {"Corvane PC", "Corvane PC"};
inline constexpr Caption kCloseHint = {"F1 or Esc to close", "F1 ou Esc fecha"};
inline constexpr Caption kSaveStatesNotice = {"Save states work during a mission",
                                              "O save state funciona durante uma missão"};
inline constexpr Caption kSettingsNotSaved = {"Settings could not be saved",
                                              "Não foi possível salvar as configurações"};
// Under the open menu's bar from a failed write of launcher.ini until a write succeeds.
inline constexpr Caption kSettingsUnsaved = {"Settings not saved", "Configurações não salvas"};

inline constexpr Caption kSystemMenu = {"System", "Sistema"};
inline constexpr Caption kSaveState = {"Save state", "Salvar estado"};
inline constexpr Caption kLoadState = {"Load state", "Carregar estado"};
inline constexpr Caption kFullscreen = {"Fullscreen", "Tela cheia"};
inline constexpr Caption kCloseMenu = {"Close menu", "Fechar menu"};
inline constexpr Caption kQuitGame = {"Quit game", "Sair do jogo"};

inline constexpr Caption kVideoMenu = {"Video", "Vídeo"};
inline constexpr Caption kFrameLimit = {"Frame limit", "Limite de FPS"};
inline constexpr Caption kUnlimited = {"Unlimited", "Sem limite"};
inline constexpr Caption kVsync = {"V-Sync", "V-Sync"};
inline constexpr Caption kBilinear = {"Bilinear filtering", "Filtro bilinear"};
inline constexpr Caption kHdTextures = {"HD textures", "Texturas HD"};
inline constexpr Caption kLauncherVideoNote = {"Resolution, antialiasing and aspect: launcher",
                                               "Resolução, antisserrilhado e proporção: launcher"};

inline constexpr Caption kControlsMenu = {"Controls", "Controles"};
inline constexpr Caption kMouseSensitivity = {"Mouse sensitivity", "Sensibilidade do mouse"};
inline constexpr Caption kButtonLayout = {"Button layout (interface)", "Layout de botões (interface)"};
inline constexpr Caption kPromptStyles[] = {
    {"Automatic (last device used)", "Automático (último dispositivo)"},
    {"Keyboard and mouse", "Teclado e mouse"},
    {"Xbox controller", "Controle de Xbox"},
    {"PlayStation controller", "Controle de PlayStation"},
};
inline constexpr Caption kLauncherBindingsNote = {"Key bindings: launcher, Controls page",
                                                  "Teclas e botões: launcher, aba Controles"};

inline constexpr Caption kCheatsMenu = {"Cheats", "Cheats"};
// The four infinite cheats, in menu order: health, armour, ammunition, timer.
inline constexpr Caption kInfiniteCheats[] = {
    {"Infinite health", "Vida infinita"},
    {"Infinite armor", "Colete infinito"},
    {"Infinite ammo", "Munição infinita"},
    {"Infinite timer", "Tempo infinito"},
};
// The retail cheats by shown slot: all weapons, one-shot kills, weak enemies, stage select.
inline constexpr Caption kRetailCheats[] = {
    {"All weapons", "Todas as armas"},
    {"One-shot kills", "Um tiro mata"},
    {"Weak enemies", "Inimigos fracos"},
    {"Mission select (pause menu)", "Seleção de missões (menu de pausa)"},
};

} // namespace cx::platform::overlay
