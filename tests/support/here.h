#pragma once
// The current folder as the codec's output folder, for tests that work in a scratch folder
// made current with ChangeDir: open one after the folder changed.
#include "codec/reader/restoration.h"
#include "codec/writer/generation.h"
#include "core/output.h"
#include "core/results.h"

namespace kttest {

struct Here {
    kt::OutputFolder folder;
    kt::RestoreOptions options;

    // Restorations replace existing files unless told to keep them.
    explicit Here(kt::Existing existing = kt::Existing::REPLACE) {
        kt::OutputFolder::open("", folder);
        options.folder = &folder;
        options.existing = existing;
    }

    // Generation settings with the defaults, writing here.
    kt::GenerationSettings settings() const {
        kt::GenerationSettings s;
        s.folder = &folder;
        return s;
    }
};

}  // namespace kttest
