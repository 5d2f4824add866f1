// Game texts that name a button, in English and Portuguese (Brazil), front-end texts with placeholders, and
// texts with glyph bytes and stray percent signs.
#include "prompt_texts_input.h"
#include "seeds.h"

CX_FUZZ_SEEDS(prompt_texts_fuzz) {
    using cx::fuzz::writePromptTextsInput;
    seeds.add("contact", writePromptTextsInput(0, "Press %x to Contact %s"));
    seeds.add("contact-word", writePromptTextsInput(0, "Press TRIANGLE to Contact Marcus"));
    seeds.add("contact-portuguese", writePromptTextsInput(0, "Aperte \x9A para falar com %s"));
    seeds.add("start", writePromptTextsInput(0, "Press START to see objectives"));
    seeds.add("cross", writePromptTextsInput(0, "press cross\tto continue"));
    seeds.add("placeholders", writePromptTextsInput(0x0300, "%x to select, %T to go back, 100%"));
    seeds.add("placeholders-outside", writePromptTextsInput(0xFF09, "%X%t%%\t%"));
    seeds.add("glyphs", writePromptTextsInput(0x0102, "\x9B\x9C \xC3\xA9 %x \xFF%"));
}
