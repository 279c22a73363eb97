// The recovery of a run of lane_split that was stopped while it put its new lane images in
// place (killed, or a console window closed), from the journal it left: every later run of
// either tool makes it first, in the folder's lock, so that the four lane images are all old or
// all new again before anything reads or replaces them.
#pragma once

#include "common/problem.h"
#include "platform/file_system.h"

#include <vector>

namespace lane_split {

struct Recovery {
    // The notice of what was done, where a run had been stopped: empty where none had.
    io::Problem notice;
    // What kept it from being done; the journal is then left for another try.
    io::Problem problem;
    // Warnings of files beside a lane image that the undo kept: what they hold may be the only
    // copy left of an image from before the stopped run, as the lane image changed since.
    std::vector<io::Problem> warnings;
};

// Finishes the run whose journal is in the folder, if it had put all four new images in place,
// by removing what it kept beside them; otherwise undoes it, putting every old image back. Then
// the journal is removed. Interruptions wait meanwhile.
Recovery recover(platform::FileSystem& files);

}  // namespace lane_split
