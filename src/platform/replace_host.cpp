/*
 * Carries out the calls of lane_split's replacement by handing nearly all of them to the platform
 * function of the same name or to one of two files the object holds. The calls that write, copy
 * attributes and close take no path, so they work on whatever create_beside made last. The journal
 * has its own order: it is started, added to, then closed. Only the journal's start and its
 * reading add decisions of their own.
 */
#include "platform/replace_host.h"

#include "common/images.h"
#include "platform/host.h"

namespace platform {

// The platform:: prefix is needed here and below: inside the class the bare name finds the method
// itself, which would call itself without end.
io::Target ReplaceHost::write_target(const std::string& name) { return platform::write_target(name); }

io::Problem ReplaceHost::create_beside(const std::string& stem, const char* suffix, std::string& path) {
    return file_.create_beside(stem, suffix, path, Kind::text);
}

// The size goes along with the data, so a zero byte inside the text does not cut it short.
io::Problem ReplaceHost::write(const std::string& text) { return file_.write(text.data(), text.size()); }

io::Problem ReplaceHost::copy_attributes(const io::Target& model) { return file_.take_attributes(model); }

io::Problem ReplaceHost::close() { return file_.close(); }

io::Problem ReplaceHost::copy_aside(const std::string& path, std::string& kept) {
    return platform::copy_aside(path, kept);
}

io::Problem ReplaceHost::write_in_place(const std::string& path, const std::string& text, bool& changed) {
    return platform::write_in_place(path, text, changed);
}

io::Problem ReplaceHost::put_back_in_place(const std::string& kept, const std::string& path) {
    return platform::put_back_in_place(kept, path);
}

bool ReplaceHost::exchange(const std::string& a, const std::string& b) { return platform::exchange(a, b); }

std::string ReplaceHost::free_name_beside(const std::string& stem, const char* suffix) {
    return platform::free_name_beside(stem, suffix);
}

io::Problem ReplaceHost::keep_aside(const std::string& path, const std::string& kept, bool& reserved) {
    return platform::keep_aside(path, kept, reserved);
}

io::Problem ReplaceHost::replace(const std::string& from, const std::string& to) { return platform::replace(from, to); }

io::Problem ReplaceHost::move_to_free_name(const std::string& from, const std::string& to, bool& taken) {
    return platform::move_to_free_name(from, to, taken);
}

io::Problem ReplaceHost::remove(const std::string& path) { return platform::remove(path); }

io::Problem ReplaceHost::hash_of(const std::string& path, std::uint64_t& hash, bool& exists) {
    return platform::hash_of(path, hash, exists);
}

// A journal whose start could not be written whole is of no use to the next run: it goes.
io::Problem ReplaceHost::start_journal(const std::string& text) {
    bool taken = false;
    io::Problem problem = journal_.create(io::journal_name, Kind::record, taken);
    // Returning here keeps the removal below from touching a file of that name that this call did
    // not create.
    if (problem) return problem;
    problem = journal_.write(text.data(), text.size());
    if (problem) {
        // The journal is closed before it is removed, since some systems refuse to remove an open
        // file. The results of both calls are dropped, so the caller learns of the write that
        // failed.
        journal_.close();
        platform::remove(io::journal_name);
    }
    return problem;
}

io::Problem ReplaceHost::add_to_journal(const std::string& text) { return journal_.write(text.data(), text.size()); }

io::Problem ReplaceHost::close_journal() { return journal_.close(); }

// Only a journal of this user's own is acted on: one that another user wrote, or planted, could
// name any file that this user may write, for the recovery to replace or remove.
io::Problem ReplaceHost::read_journal(std::string& text, bool& found) {
    const io::Problem problem = platform::read_whole(io::journal_name, text, found);
    // The owner is asked about only after a read that found a journal; with none there, the caller
    // gets no problem and found as the read set it.
    if (problem || !found || belongs_to_this_user(io::journal_name)) return problem;
    // The read has already set text and found by now, so a caller must look at the problem before
    // using either.
    return {io::journal_name, 0,
            "it belongs to another user, and the tools act only on a journal of their user's own: that user "
            "may run lane_split or lane_join here to finish what it tells of, or remove it"};
}

long ReplaceHost::process_number() { return platform::process_number(); }

bool ReplaceHost::still_running(long process) { return platform::process_running(process); }

// A second call replaces the hold instead of nesting: after two calls, one release ends it.
void ReplaceHost::hold_interruptions() { hold_.emplace(); }

// Without a hold this does nothing.
void ReplaceHost::release_interruptions() { hold_.reset(); }

}  // namespace platform
