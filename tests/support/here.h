#pragma once
// The current folder as the codec's output folder, for tests that work in a scratch folder
// made current with ChangeDir: open one after the folder changed.
#include "codec/line_sink.h"
#include "codec/reader/restoration.h"
#include "codec/writer/generation.h"
#include "core/output.h"
#include "core/results.h"

namespace kttest {

// The codec's lines on standard output, as the programs show them, so that tests can capture
// them there.
inline kt::LineSink& out() {
    static kt::StandardOutputLines report;
    return report;
}

struct Here {
    kt::OutputFolder folder;
    kt::RestoreOptions options;

    // Restorations replace existing files unless told to keep them.
    explicit Here(kt::Existing existing = kt::Existing::REPLACE) {
        kt::OutputFolder::open("", folder);
        options.folder = &folder;
        options.existing = existing;
        options.lines = &out();
    }

    // Generation settings with the defaults, writing here.
    kt::GenerationSettings settings() const {
        kt::GenerationSettings s;
        s.folder = &folder;
        s.lines = &out();
        return s;
    }
};

}  // namespace kttest
