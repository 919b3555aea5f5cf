#include "cracktro/scroller_text.h"

#include <new>

#include "cracktro/motion.h"
#include "cracktro/state.h"

namespace kt {

namespace {

// One piece a line, with the run of spaces that follows it. Bytes from 0x80 up are
// Windows-1252, written as octal escapes (which stop after three digits): \231 is the
// trade mark sign, \351 e acute, \352 e circumflex.
// clang-format off
constexpr char TEXT[] =
    "DUD KT271 C'est Merveilleux\231 Pr\351sente:    "
    "KT Picture Generator PRO RELEASE      "
    "Code : Varuroz       "
    "Musique : Qim       "
    "Pour utiliser cette merveille c'est extr\352mement simple ! S\351l\351ctionnez un fichier (pas trop gros) puis indiquez les dimensions maximales des images (parce qu'il va \352tre d\351coup\351 en petits bous) enfin appuyez sur G\351n\351rer !      "
    "Il est \351galement possible de sp\351cifier un mot de passe pour crypter le fichier, de r\351gler la tailles des stubs minimums pour le d\351coupage ou de forcer l'\351criture du fichier dans une seule image...        "
    "Ensuite vous pouvez prendre tous les petits bous et les assembler dans une seule image pour, par exemple, faire un damier ! l'ordre n'a pas d'importance du moment que tous les bous sont pr\351sents et ne se chevauchent pas...        "
    "Rappel : d\351sactiver la sandbox d'AVAST sinon les images seront \351crites virtuellement...    "
    "DUD KT271 C'est Merveilleux\231       "
    "Tien c'est bizarre vous \352tes rest\351 jusqu'au bout... Vous voulez un indice pour l'enigme au moins ?     "
    "Allez le voici : je me termine moi m\352me";
// clang-format on

static_assert(sizeof TEXT == SCROLLER_TEXT_BYTES, "1048 characters and the closing zero");

}  // namespace

std::span<const std::uint8_t, SCROLLER_TEXT_BYTES> scroller_text() {
    return std::span<const std::uint8_t, SCROLLER_TEXT_BYTES>(reinterpret_cast<const std::uint8_t*>(TEXT),
                                                              SCROLLER_TEXT_BYTES);
}

void build_glyph_table(Cracktro& panel) {
    const auto text = scroller_text();
    panel.glyph_offsets.reset(new (std::nothrow) float[text.size()]);
    if (!panel.glyph_offsets) {
        panel.glyph_count = 0;  // no table, no scroller
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) panel.glyph_offsets[i] = glyph_offset(text[i]);
    panel.glyph_count = static_cast<std::uint32_t>(text.size());
}

}  // namespace kt
