#include "codec/reader/extraction.h"

#include <cstdio>
#include <string>

#include "codec/reader/hiding.h"
#include "codec/reader/restoration.h"
#include "core/cipher.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

// Flag names in the order the report prints them.
struct FlagName {
    std::uint16_t bit;
    const char* name;
};
constexpr FlagName FLAG_NAMES[] = {
    {CRYPTED, "CRYPTED "},         {KT271_CRYPTED, "KT271_CRYPTED "}, {EXECUTABLE, "EXECUTABLE "}, {FORCE, "FORCE "},
    {KNOW_HEADER, "KNOW_HEADER "}, {PARTED_FILE, "PARTED_FILE "},     {HIDED, "HIDED "},           {PATCH, "PATCH "},
    {VERSION_1, "VERSION_1"},
};

void say_version_error() {
    std::puts("Error rect found is not compatible with this program version (this program is version 1)");
}

// Deciphers the record: with the password when it is CRYPTED, with the home key when it is
// KT271_CRYPTED. False, after saying so, when it needs a password and none was given.
bool decipher_record(RectangleRecord* r, const std::string& name, const char* password) {
    if (r->header.flags & CRYPTED) {
        if (password == nullptr) {
            std::printf("Error %s need to specify a crypt key (password)\n", name.c_str());
            return false;
        }
        // The password itself is never shown.
        std::printf("Decrypting %s if your password '%s' is wrong the result too !\n", name.c_str(), "***");
        decipher_rectangle(r, password);
    }
    if (r->header.flags & KT271_CRYPTED) decipher_rectangle_home(r);
    return true;
}

// The first record of the list that is part `part` of the file `name`, or nullptr.
RectangleRecord* find_part(const FoundList& found, const std::string& name, std::uint32_t part) {
    for (const RectanglePtr& r : found) {
        if ((r->header.flags & PARTED_FILE) && r->header.part_number() == part && output_name(r->header) == name) {
            return r.get();
        }
    }
    return nullptr;
}

// Writes every part of the parted file `name`, from part 0 on, until a part is missing.
// 1 when the file was written, 0 when it was given up.
int extract_parted(const FoundList& found, const std::string& name, const char* password) {
    std::printf("Found %s as parted file search for other parts...\n", name.c_str());
    for (std::uint32_t part = 0; part < PART_LIMIT; ++part) {
        RectangleRecord* p = find_part(found, name, part);
        if (p == nullptr) break;
        if (!(p->header.flags & VERSION_1)) {
            say_version_error();
            return 0;
        }
        if (!decipher_record(p, name, password)) return 0;
        if (restore_file(p) < RESULT_OK) {
            std::printf("Error while writing part %u of %s\n", part, name.c_str());
            return 0;
        }
        std::printf("%s part %u succefull extracted\n", name.c_str(), part);
    }
    std::printf("%s extracted with success...\n", name.c_str());
    return 1;
}

}  // namespace

void print_report(const FoundList& found, std::uint32_t width) {
    for (const RectanglePtr& r : found) {
        const ContainerHeader& h = r->header;
        const std::uint64_t index = std::uint64_t{r->row} * row_bytes(width) + r->column;
        std::printf("Found magic at 0x%X (%u;%u)\n", static_cast<unsigned>(index), r->column, r->row);
        std::printf(" Filename : %s\n Rect Dimensions %ux%u\n Size of the file : %u\n Stub added size : %u\n",
                    output_name(h).c_str(), h.width, h.height, h.size, h.stub_added_size);
        std::fputs(" Flags : ", stdout);
        for (const FlagName& f : FLAG_NAMES) {
            if (h.flags & f.bit) std::fputs(f.name, stdout);
        }
        std::printf("\n Params : 0x%x\n", h.params);
        if (h.flags & PARTED_FILE) std::printf(" Part number : %u\n", h.part_number());
    }
}

std::size_t report_picture(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    FoundList found;
    scan_rectangles(picture, width, height, found);
    print_report(found, width);
    return found.size();
}

int extract_files(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, const char* password) {
    FoundList found;
    scan_rectangles(picture, width, height, found);
    print_report(found, width);

    int extracted = 0;
    for (const RectanglePtr& owned : found) {
        RectangleRecord* r = owned.get();
        if (!(r->header.flags & VERSION_1)) {
            say_version_error();
            continue;
        }
        const std::string name = output_name(r->header);
        if (r->header.flags & HIDED) {
            const int depth = unhide_rectangle(r);
            if (depth <= 0) {
                std::printf("%s failed unhide ! error %i skip the file...\n", name.c_str(), depth);
                continue;
            }
            std::printf("%s success unhide ! %i low bits...\n", name.c_str(), depth);
        }
        const std::uint16_t flags = r->header.flags;
        if (!(flags & FORCE)) {
            if (flags & PARTED_FILE) {
                if (r->header.part_number() != 0) {
                    std::printf("Skip %s part %u\n", name.c_str(), r->header.part_number());
                    continue;
                }
                extracted += extract_parted(found, name, password);
                continue;
            }
            if (!decipher_record(r, name, password)) continue;
        }
        if (restore_file(r) >= RESULT_OK) {
            std::printf("%s succefull extracted\n", name.c_str());
            ++extracted;
        }
    }
    return extracted;
}

}  // namespace kt
