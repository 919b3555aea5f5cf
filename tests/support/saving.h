#pragma once
// Saving a picture or a rectangle at a path, as the tests make their fixtures: the folder of
// the path opened, the file written in it under the path's last part.
#include <algorithm>
#include <string>
#include <string_view>

#include "codec/reader/picture.h"
#include "codec/writer/image_builder.h"
#include "core/output.h"
#include "core/results.h"

namespace kttest {

// kt::save_picture at `path`.
inline int save_picture(const kt::Picture& picture, const std::string& path, std::string* why = nullptr) {
    const kt::FolderAndName where = kt::split_path(path);
    kt::OutputFolder folder;
    if (const int opened = kt::OutputFolder::open(where.folder, folder, why); opened != kt::RESULT_OK) return opened;
    return kt::save_picture(picture, folder, where.name, why);
}

// kt::save_bmp at `path`.
inline int save_bmp(const kt::RectangleRecord* record, const std::string& path, std::string* why = nullptr) {
    const kt::FolderAndName where = kt::split_path(path);
    kt::OutputFolder folder;
    if (const int opened = kt::OutputFolder::open(where.folder, folder, why); opened != kt::RESULT_OK) return opened;
    return kt::save_bmp(record, folder, where.name, why);
}

// Stores `name` in the record's header as any writer could, whatever the builder would refuse
// (a name with a folder, a control byte...): for pictures made by strangers. At most the
// name field's 42 bytes are kept.
inline void store_name(kt::RectangleRecord& record, std::string_view name) {
    record.header.name.fill(0);
    std::copy_n(name.begin(), std::min(name.size(), record.header.name.size()), record.header.name.begin());
}

}  // namespace kttest
