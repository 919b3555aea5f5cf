/*
 * Gives the dialogs one of two faces in an FLTK font slot of its own: Comic Sans MS or Palatino
 * Linotype when fontconfig lists that family, else a look-alike. Each face is registered in its
 * slot on its first request, with its family chosen then; later calls only return the slot.
 */
#include "shell/fonts.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <fontconfig/fontconfig.h>

namespace kt::ui {
namespace {

struct FaceNames {
    const char* original;
    const char* look_alike;
    Fl_Font slot;
};

FaceNames face_names(DialogFace face) {
    if (face == DialogFace::comic) return {"Comic Sans MS", "Comic Neue", FL_FREE_FONT};
    return {"Palatino Linotype", "P052", static_cast<Fl_Font>(FL_FREE_FONT + 1)};
}

// Whether fontconfig holds a face of exactly this family.
bool family_installed(const char* family) {
    // Without fontconfig initialised, every family counts as missing, so the look-alike is used.
    if (FcInit() == FcFalse) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Lists fonts whose family equals the name, with no substitution: a near match does not count.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

Fl_Font dialog_font(DialogFace face) {
    // One flag per face, set after the first registration.
    static bool registered[2] = {false, false};
    const FaceNames names = face_names(face);
    bool& done = registered[face == DialogFace::comic ? 0 : 1];
    if (!done) {
        // A leading blank: FLTK would read a first B, I or P as a style.
        static std::string labels[2];
        std::string& label = labels[face == DialogFace::comic ? 0 : 1];
        label.assign(1, ' ');
        label += dialog_font_family(face);
        Fl::set_font(names.slot, label.c_str());
        done = true;
    }
    return names.slot;
}

std::string dialog_font_family(DialogFace face) {
    const FaceNames names = face_names(face);
    return family_installed(names.original) ? names.original : names.look_alike;
}

void use_font(std::initializer_list<Fl_Widget*> widgets, Fl_Font font, int size) {
    for (Fl_Widget* widget : widgets) {
        widget->labelfont(font);
        widget->labelsize(size);
    }
}

}  // namespace kt::ui
