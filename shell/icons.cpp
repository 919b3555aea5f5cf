/*
 * Decodes the program's PNG icons from the embedded resources on first request and keeps them, and
 * their resized copies, in function-local maps for the whole run. Callers get pointers they do not
 * own. A failed decode is kept as null too, so later calls return null without trying again.
 */
#include "shell/icons.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>

#include <map>
#include <memory>
#include <tuple>

#include "resources/resources.h"

namespace kt::ui {

// A missing resource, or an image decoded with no width or height, is stored as null, so that id
// is never decoded again.
Fl_RGB_Image* icon(int id) {
    static std::map<int, std::unique_ptr<Fl_PNG_Image>> icons;
    auto found = icons.find(id);
    if (found != icons.end()) return found->second.get();
    const auto bytes = find_resource(id);
    std::unique_ptr<Fl_PNG_Image> image;
    if (!bytes.empty()) {
        image = std::make_unique<Fl_PNG_Image>(nullptr, bytes.data(), static_cast<int>(bytes.size()));
        if (image->w() <= 0 || image->h() <= 0) image.reset();
    }
    return icons.emplace(id, std::move(image)).first->second.get();
}

// The key is the id with the size, so each size is copied only once; an icon that did not decode
// caches null here too.
Fl_Image* icon_at(int id, int w, int h) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Fl_Image>> sized;
    const auto key = std::make_tuple(id, w, h);
    auto found = sized.find(key);
    if (found != sized.end()) return found->second.get();
    Fl_RGB_Image* original = icon(id);
    std::unique_ptr<Fl_Image> copy;
    if (original != nullptr) copy.reset(original->copy(w, h));
    return sized.emplace(key, std::move(copy)).first->second.get();
}

void set_window_icon(Fl_Window* window, int id) {
    // A null icon leaves the window's icon as it was.
    if (Fl_RGB_Image* image = icon(id)) window->icon(image);
}

}  // namespace kt::ui
