#include "ui/fonts.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <fontconfig/fontconfig.h>

namespace kt::ui {
namespace {

// The families as FLTK takes them: with a leading blank, since FLTK would read a first B, I or
// P as a style.
struct FaceNames {
    const char* original;
    const char* look_alike;
    Fl_Font slot;
};

FaceNames face_names(DialogFace face) {
    if (face == DialogFace::comic) return {" Comic Sans MS", " Comic Neue", FL_FREE_FONT};
    return {" Palatino Linotype", " P052", static_cast<Fl_Font>(FL_FREE_FONT + 1)};
}

// Whether fontconfig holds a face of exactly this family.
bool family_installed(const char* family) {
    if (FcInit() == FcFalse) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

Fl_Font dialog_font(DialogFace face) {
    const FaceNames names = face_names(face);
    // FLTK keeps the name it is given, and giving a slot the name it holds again keeps the
    // fonts it has loaded for it.
    Fl::set_font(names.slot, family_installed(names.original + 1) ? names.original : names.look_alike);
    return names.slot;
}

void use_font(std::initializer_list<Fl_Widget*> widgets, Fl_Font font, int size) {
    for (Fl_Widget* widget : widgets) {
        widget->labelfont(font);
        widget->labelsize(size);
    }
}

}  // namespace kt::ui
