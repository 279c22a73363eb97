// The host of lane_split's replacement of the lane images: its calls made on this machine's
// file system, through platform.h.
#pragma once

#include "platform/platform.h"
#include "split/replace.h"

#include <optional>

namespace platform {

// One object serves one run at a time: it has room for a single created file, a single journal and
// a single hold, so a second lane image is begun only once the first is finished with.
class ReplaceHost final : public lane_split::Host {
public:
    io::Target write_target(const std::string& name) override;
    io::Problem create_beside(const std::string& stem, const char* suffix, std::string& path) override;
    io::Problem write(const std::string& text) override;
    io::Problem copy_attributes(const io::Target& model) override;
    io::Problem close() override;
    io::Problem copy_aside(const std::string& path, std::string& kept) override;
    // Works on the path it is given and leaves file_ alone, so it needs no create_beside first.
    io::Problem write_in_place(const std::string& path, const std::string& text, bool& changed) override;
    io::Problem put_back_in_place(const std::string& kept, const std::string& path) override;
    bool exchange(const std::string& a, const std::string& b) override;
    std::string free_name_beside(const std::string& stem, const char* suffix) override;
    io::Problem keep_aside(const std::string& path, const std::string& kept, bool& reserved) override;
    io::Problem replace(const std::string& from, const std::string& to) override;
    io::Problem move_to_free_name(const std::string& from, const std::string& to, bool& taken) override;
    io::Problem remove(const std::string& path) override;
    io::Problem hash_of(const std::string& path, std::uint64_t& hash, bool& exists) override;
    io::Problem start_journal(const std::string& text) override;
    io::Problem add_to_journal(const std::string& text) override;
    io::Problem close_journal() override;
    // A refused journal comes back as a problem with found still true, so found alone does not
    // mean that text may be acted on.
    io::Problem read_journal(std::string& text, bool& found) override;
    long process_number() override;
    bool still_running(long process) override;
    void hold_interruptions() override;
    void release_interruptions() override;

private:
    File file_;     // the file created last
    // Kept apart from file_ so that lines can be added to it between the steps made on the created
    // files.
    File journal_;  // the run's journal, while it is written
    // Optional, so that the hold can begin in one call and end in another. Declared last, it is
    // destroyed first: a host that goes away while holding ends the hold before its two files are
    // destroyed.
    std::optional<Uninterrupted> hold_;
};

}  // namespace platform
