// The launcher's texts in its three languages. Every record lists the rows in LauncherText order; the
// static_asserts below hold them to the same length.

#include "launcher/core/launcher_texts.h"

namespace cx::platform {
namespace {

// The strings are matched to LauncherText by position alone, so a new row needs its string at the
// same place in each of the three tables. Adjacent literals join, so a dropped comma merges two
// rows, moves the later ones up by one and leaves the last row empty, which complete() then
// rejects. Two swapped rows compile without complaint. Keep every row a literal, because the
// window passes data() of some rows straight to ImGui, which reads up to the terminating zero.
constexpr LauncherTexts kEnglishTexts{{
    "Launch",
    "Settings",
    "Controls",
    "Dossiers",
    "Play",
    "Close",
    "Settings not saved",
    "The launcher settings could not be saved completely. Check write access to %LOCALAPPDATA%\\CorvanePC.",
    "Browse...",
    "Game image (CUE)",
    "Select the CUE file from your original Corvane USA v1.1 disc image.",
    "Selected: ",
    "No CUE file selected.",
    "Text language",
    "English",
    "Russian",
    "Corvane disc images (*.cue)",
    "All files (*.*)",
    "Disc image required",
    "Select the CUE file from your original Corvane USA v1.1 disc image. Keep every referenced BIN file in the "
    "same folder.",
    "Language pack missing",
    "The Russian text pack is missing or incomplete. Reinstall the full release package.",
    "Internal resolution",
    "Aspect ratio",
    "Antialiasing",
    "Frame limit",
    "Bilinear filtering",
    "Trilinear filtering (mipmaps)",
    "Anisotropic filtering",
    "Volumetric effects (experimental)",
    "New mission skyboxes",
    "Vertical synchronization",
    "Borderless fullscreen",
    "Off",
    "SMAA Ultra",
    "MSAA 2x",
    "MSAA 4x",
    "MSAA 8x",
    "Unlimited",
    " FPS",
    "Adaptive (display aspect)",
    "Original PS1 (4:3)",
    "Invalid resolution",
    "Enter a resolution as WIDTH x HEIGHT. Minimum: 320 x 240.",
}};

// A row split over two lines is joined with nothing in between, so the space belongs at the end of
// the first piece, as after "папке ". The letters here lie in the Cyrillic block and the × in
// Latin-1. Both are in the glyph ranges the launcher loads for its fonts, and a character outside
// those ranges would be drawn as the fallback glyph.
constexpr LauncherTexts kRussianTexts{{
    "Запуск",
    "Графика",
    "Управление",
    "Досье",
    "Играть",
    "Закрыть",
    "Настройки не сохранены",
    "Не удалось полностью сохранить настройки лончера. Проверьте доступ на запись к папке "
    "%LOCALAPPDATA%\\CorvanePC.",
    "Обзор...",
    "Образ игры (CUE)",
    "Выберите CUE-файл оригинального образа Corvane USA v1.1.",
    "Выбран файл: ",
    "CUE-файл не выбран.",
    "Язык текста",
    "English",
    "Русский",
    "Образы Corvane (*.cue)",
    "Все файлы (*.*)",
    "Требуется образ диска",
    "Выберите CUE-файл оригинального образа Corvane USA v1.1. Все указанные в нём BIN-файлы должны находиться в "
    "той же папке.",
    "Отсутствует языковой пакет",
    "Пакет русской локализации отсутствует или повреждён. Переустановите полный пакет релиза.",
    "Внутреннее разрешение",
    "Соотношение сторон",
    "Сглаживание",
    "Ограничение кадров",
    "Билинейная фильтрация",
    "Трилинейная фильтрация (мипмапы)",
    "Анизотропная фильтрация",
    "Объёмные эффекты (экспериментально)",
    "Новые небеса миссий",
    "Вертикальная синхронизация",
    "Полноэкранный режим без рамки",
    "Выкл.",
    "SMAA Ultra",
    "MSAA 2x",
    "MSAA 4x",
    "MSAA 8x",
    "Без ограничения",
    " FPS",
    "По экрану (адаптивно)",
    "Оригинал PS1 (4:3)",
    "Некорректное разрешение",
    "Введите разрешение в формате ШИРИНА × ВЫСОТА. Минимум: 320 × 240.",
}};

// The hint names the supported build only.
constexpr LauncherTexts kPortugueseTexts{{
    "Iniciar",
    "Configurações",
    "Controles",
    "Dossiês",
    "Jogar",
    "Fechar",
    "Configurações não salvas",
    "Não foi possível salvar as configurações. Verifique a permissão de escrita em %LOCALAPPDATA%\\CorvanePC.",
    "Procurar...",
    "Imagem do jogo (CUE)",
    "Escolha o arquivo CUE da imagem original do jogo (Corvane USA v1.1).",
    "Selecionado: ",
    "Nenhum arquivo CUE selecionado.",
    "Idioma do texto",
    "Inglês",
    "Russo",
    "Imagens do Corvane (*.cue)",
    "Todos os arquivos (*.*)",
    "Imagem do jogo necessária",
    "Escolha o arquivo CUE da imagem do jogo. Mantenha os arquivos BIN na mesma pasta.",
    "Pacote de idioma ausente",
    "O pacote de texto PT-BR (locales\\pt-br\\strings.tsv) não foi encontrado.",
    "Resolução interna",
    "Proporção de tela",
    "Antisserrilhamento",
    "Limite de quadros",
    "Filtragem bilinear",
    "Filtragem trilinear (mipmaps)",
    "Filtragem anisotrópica",
    "Efeitos volumétricos (experimental)",
    "Novos céus das missões",
    "Sincronização vertical",
    "Tela cheia sem bordas",
    "Desligado",
    "SMAA Ultra",
    "MSAA 2x",
    "MSAA 4x",
    "MSAA 8x",
    "Ilimitado",
    " FPS",
    "Adaptativa (proporção do monitor)",
    "Original PS1 (4:3)",
    "Resolução inválida",
    "Digite a resolução como LARGURA x ALTURA. Mínimo: 320 x 240.",
}};

// Runs at compile time. A table with too few strings is still valid C++, since aggregate
// initialization fills the remaining rows with empty views, so an empty row is the sign of a
// missing text. With 43 strings for 44 rows, the last view is empty and the result is false. The
// consequence is that no row may be left blank on purpose.
constexpr bool complete(const LauncherTexts& texts) {
    for (const std::string_view row : texts.rows) {
        if (row.empty()) {
            return false;
        }
    }
    return true;
}
// Too many strings already fail as excess initializers; this assertion covers the opposite case. A
// table for a further language has to be added to the condition by hand.
static_assert(complete(kEnglishTexts) && complete(kRussianTexts) && complete(kPortugueseTexts),
              "every language record fills every row");

} // namespace

// The tables have static storage, so the reference stays valid after the model's language changes.
// A caller can keep using the old record until the end of its frame.
const LauncherTexts& launcherTexts(game::Language language) noexcept {
    switch (language) {
    case game::Language::Russian:
        return kRussianTexts;
    case game::Language::Portuguese:
        return kPortugueseTexts;
    // A value without its own table, such as an out-of-range one cast to the enum, gets the
    // English texts, so the lookup has no failure result.
    default:
        return kEnglishTexts;
    }
}

// Both titles are literals, so the view does not expire. SDL needs a C string, and the window
// copies the title into a std::string before passing it on.
std::string_view launcherWindowTitle(game::Language language) noexcept {
    return language == game::Language::Portuguese ? "Corvane Veridane HD PC" : "Corvane PC";
}

} // namespace cx::platform
