// End-to-end runs of a built lane_split on POSIX hosts: a replaced lane image keeps what a
// shell's redirect keeps, its mode, owner, group and ACL, whoever runs the tool in a folder
// shared with others. The runs as other users need root; the ACLs need setfacl (package acl)
// and a file system that has them.
#include "word_images.h"
#include "workspace.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using workspace::lane_names;
using workspace::Outcome;
using workspace::tool;

namespace {

// What a file has that a shell's redirect keeps, besides its bytes.
struct Attributes {
    std::string bytes;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    std::string acl;  // the access ACL as the file system keeps it; empty for none

    bool operator==(const Attributes& other) const {
        return bytes == other.bytes && mode == other.mode && owner == other.owner && group == other.group &&
               acl == other.acl;
    }
};

std::ostream& operator<<(std::ostream& os, const Attributes& a) {
    return os << testing::PrintToString(a.bytes) << " mode " << std::oct << a.mode << std::dec << " " << a.owner << ":"
              << a.group << " ACL of " << a.acl.size() << " bytes " << testing::PrintToString(a.acl);
}

std::string acl_of(const fs::path& path) {
    char acl[4096];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size < 0) {
        EXPECT_TRUE(errno == ENODATA || errno == ENOTSUP) << path << ": " << std::strerror(errno);
        return "";
    }
    return std::string(acl, static_cast<std::size_t>(size));
}

// What a folder holds: each file's name, bytes and attributes.
std::map<std::string, Attributes> contents(const fs::path& dir) {
    std::map<std::string, Attributes> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat status {};
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0) << entry.path();
        found[entry.path().filename().string()] = {workspace::read_file(entry.path()), status.st_mode & 07777u,
                                                   status.st_uid, status.st_gid, acl_of(entry.path())};
    }
    return found;
}

ino_t inode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// A user the tool or a check runs as: their user, their group and the groups they are in.
struct Runner {
    unsigned uid;
    unsigned gid;
    std::vector<unsigned> groups;
};

class PosixAttributes : public workspace::Workspace {
protected:
    // Runs `command` as `runner`, or as the tests' own user when that is root.
    Outcome run_as(const Runner& runner, std::vector<std::string> command) const {
        if (runner.uid == 0) return run(command);
        std::string groups;
        for (const unsigned group : runner.groups) groups += (groups.empty() ? "" : ",") + std::to_string(group);
        std::vector<std::string> as = {"setpriv", "--reuid=" + std::to_string(runner.uid),
                                       "--regid=" + std::to_string(runner.gid),
                                       groups.empty() ? "--clear-groups" : "--groups=" + groups};
        as.insert(as.end(), command.begin(), command.end());
        return run(as);
    }

    Outcome run_tool_as(const Runner& runner) const { return run_as(runner, {tool().program}); }

    // Whether `runner` may write `name` in the work directory, by the system's own judgement.
    bool may_write(const Runner& runner, const std::string& name) const {
        return run_as(runner, {"test", "-w", name}).status == 0;
    }

    // Runs setfacl with `args` in the work directory; false where it, or ACLs, are missing, for
    // the test to be skipped.
    bool setfacl(const std::vector<std::string>& args) {
        std::vector<std::string> command = {"setfacl"};
        command.insert(command.end(), args.begin(), args.end());
        const Outcome result = run(command);
        if (result.status == 0) return true;
        const bool missing = result.status == 127;
        if (missing && std::getenv("CI") != nullptr) ADD_FAILURE() << "setfacl is missing: install the package acl";
        if (!missing && result.err.find(std::strerror(ENOTSUP)) == std::string::npos) {
            ADD_FAILURE() << "setfacl failed: " << result.err;
        }
        return false;
    }

    // Lets other users reach the work directory, which then has `mode` and `group`.
    void share_work_directory(unsigned mode, unsigned group) const {
        fs::permissions(root_, fs::perms(0755));
        ASSERT_EQ(chown(dir_.c_str(), 0, group), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(dir_.c_str(), mode), 0) << std::strerror(errno);
    }

    // A file of the work directory with `text`, `mode`, `owner` and `group`.
    void put(const std::string& name, const std::string& text, unsigned mode, unsigned owner, unsigned group) const {
        write(name, text);
        ASSERT_EQ(chown((dir_ / name).c_str(), owner, group), 0) << std::strerror(errno);
        ASSERT_EQ(chmod((dir_ / name).c_str(), mode), 0) << std::strerror(errno);
    }

    // What the work directory must hold after a run that replaced `before`'s lane images with
    // those of `words`: the new bytes, and all else as it was.
    static std::map<std::string, Attributes> replaced(std::map<std::string, Attributes> before,
                                                      const std::vector<std::string>& words) {
        const auto images = word_images::lanes_of(words, tool().eol);
        for (std::size_t k = 0; k < 4; ++k) before[lane_names[k]].bytes = images[k];
        return before;
    }
};

const std::vector<std::string> words = word_images::numbered(20);
const std::string word_image = word_images::image_of(words);

bool root() { return geteuid() == 0; }

// On every host, the Windows builds under Wine too: a lane image that the user made read-only
// is not replaced, and nothing changes.
class Permissions : public workspace::Workspace {};

TEST_F(Permissions, AReadOnlyLaneImageIsKept) {
    for (const char* name : lane_names) write(name, "old\n");
    write("data.hex", word_image);
    const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(dir_ / "data2.hex", write_bits, fs::perm_options::remove);
    const auto before = contents(dir_);
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "lane_split: data2.hex: it is read-only, and lane_split does not replace a lane image that is kept from "
              "being written: make it writable (chmod u+w, or untick Read-only in its Properties) to have it "
              "replaced" +
                  tool().eol);
    EXPECT_EQ(contents(dir_), before);
    EXPECT_EQ(fs::status(dir_ / "data2.hex").permissions() & write_bits, fs::perms::none);
}

// A lane image that grants a user of its own ACL, run by its owner or by root: the ACL, the
// mode and the owner are as they were.
struct AclCase {
    const char* name;
    Runner runner;
};

void PrintTo(const AclCase& c, std::ostream* os) { *os << c.name; }

class PosixAcls : public PosixAttributes, public testing::WithParamInterface<AclCase> {};

TEST_P(PosixAcls, AnAclOnALaneImageIsKept) {
    const Runner owner{4242, 4242, {}}, granted{4243, 4243, {}};
    if (!root()) GTEST_SKIP() << "the lane images of another user need root";
    share_work_directory(0755, 4242);
    ASSERT_EQ(chown(dir_.c_str(), 4242, 4242), 0) << std::strerror(errno);
    for (const char* name : lane_names) put(name, "old\n", 0640, owner.uid, owner.gid);
    put("data.hex", word_image, 0644, owner.uid, owner.gid);
    if (!setfacl({"-m", "u:4243:rw", "data1.hex"}) || !setfacl({"-m", "g:5000:r", "data3.hex"})) {
        GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    }
    ASSERT_TRUE(may_write(granted, "data1.hex"));
    const auto before = contents(dir_);
    ASSERT_NE(before.at("data1.hex").acl, "");
    const Outcome result = run_tool_as(GetParam().runner);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(contents(dir_), replaced(before, words));
    EXPECT_TRUE(may_write(granted, "data1.hex")) << "the user the ACL grants lost it";
}

const AclCase acl_cases[] = {{"ByItsOwner", {4242, 4242, {}}}, {"ByRoot", {0, 0, {}}}};

INSTANTIATE_TEST_SUITE_P(Posix, PosixAcls, testing::ValuesIn(acl_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// In a folder whose default ACL gives new files 0660 and an entry for another user, whatever
// the umask, lane images keep their own mode and ACL, or lack of one: a 0644 lane stays 0644.
TEST_F(PosixAttributes, AFoldersDefaultAclChangesNoLaneImage) {
    for (const char* name : lane_names) write(name, "old\n");
    write("data.hex", word_image);
    for (const char* name : lane_names) fs::permissions(dir_ / name, fs::perms(0644));
    fs::permissions(dir_ / "data2.hex", fs::perms(0600));
    if (!setfacl({"-m", "u:4244:r", "data4.hex"}) || !setfacl({"-d", "-m", "u::rw,g::rw,o::-,u:4243:rw", "."})) {
        GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    }
    const auto before = contents(dir_);
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(contents(dir_), replaced(before, words));
}

// A lane image's extended attributes of the user (a file manager's tags, a comment) are kept, as
// a redirect into it would keep them; those of the system's own namespaces are not asked for.
TEST_F(PosixAttributes, AUsersExtendedAttributesAreKept) {
    for (const char* name : lane_names) write(name, "old\n");
    write("data.hex", word_image);
    const std::string lane2 = (dir_ / "data2.hex").string(), lane3 = (dir_ / "data3.hex").string();
    if (setxattr(lane2.c_str(), "user.xdg.comment", "first program", 13, 0) != 0) {
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    }
    ASSERT_EQ(setxattr(lane2.c_str(), "user.tag", "", 0, 0), 0) << std::strerror(errno);
    ASSERT_EQ(setxattr(lane3.c_str(), "user.tag", "lab 3", 5, 0), 0) << std::strerror(errno);
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read("data2.hex"), word_images::lanes_of(words, tool().eol)[1]);
    char value[64] = {};
    EXPECT_EQ(getxattr(lane2.c_str(), "user.xdg.comment", value, sizeof value), 13);
    EXPECT_EQ(std::string(value, 13), "first program");
    EXPECT_EQ(getxattr(lane2.c_str(), "user.tag", value, sizeof value), 0);
    EXPECT_EQ(getxattr(lane3.c_str(), "user.tag", value, sizeof value), 5);
    EXPECT_EQ(std::string(value, 5), "lab 3");
    EXPECT_LT(getxattr((dir_ / "data1.hex").c_str(), "user.tag", value, sizeof value), 0);
}

// Lanes 1 and 3 are `lane`'s, lanes 2 and 4 the runner's own, of `own_group`, in a folder of
// `folder_mode` and `folder_group`. `runner` runs the tool; `writer` could write lanes 1 and 3
// before, and must still be able to.
struct Lane {
    unsigned owner;
    unsigned group;
    unsigned mode;
};

struct SharedCase {
    const char* name;
    unsigned folder_mode;
    unsigned folder_group;
    Lane lane;
    Runner runner;
    unsigned own_group;
    bool in_place;  // lanes 1 and 3 are written into, and stay the same files
    Runner writer;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class PosixSharedFolders : public PosixAttributes, public testing::WithParamInterface<SharedCase> {
protected:
    void SetUp() override {
        PosixAttributes::SetUp();
        if (!root()) GTEST_SKIP() << "running the tool as other users needs root";
        const SharedCase& c = GetParam();
        share_work_directory(c.folder_mode, c.folder_group);
        for (const char* name : {lane_names[0], lane_names[2]}) {
            put(name, "old\n", c.lane.mode, c.lane.owner, c.lane.group);
        }
        for (const char* name : {lane_names[1], lane_names[3]}) {
            put(name, "old\n", 0640, c.runner.uid, c.own_group);
        }
        put("data.hex", word_image, 0644, c.runner.uid, c.own_group);
    }
};

TEST_P(PosixSharedFolders, KeepTheOwnerAndGroupOfEveryLaneImage) {
    const SharedCase& c = GetParam();
    ASSERT_TRUE(may_write(c.writer, "data1.hex"));
    const auto before = contents(dir_);
    const ino_t lane1 = inode_of(dir_ / "data1.hex"), lane3 = inode_of(dir_ / "data3.hex");
    const Outcome result = run_tool_as(c.runner);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(contents(dir_), replaced(before, words));
    EXPECT_EQ(inode_of(dir_ / "data1.hex") == lane1, c.in_place);
    EXPECT_EQ(inode_of(dir_ / "data3.hex") == lane3, c.in_place);
    EXPECT_TRUE(may_write(c.writer, "data1.hex"));
}

const SharedCase shared_cases[] = {
    // A group's setgid folder: student 4243 runs the tool over lanes of student 4242's.
    {"AnotherMembersLanesInAGroupsFolder",
     02775,
     5000,
     {4242, 5000, 0664},
     {4243, 4243, {5000}},
     5000,
     true,
     {4242, 4242, {5000}}},
    // Lanes that anyone may write, in a folder that anyone may write but that is not sticky.
    {"AnotherUsersLanesOpenToAll", 0777, 0, {4242, 4242, 0666}, {4243, 4243, {}}, 4243, true, {4242, 4242, {}}},
    // The user's own lanes, of a group they are not in, which they could not give a new file.
    {"OwnLanesOfAGroupTheUserIsNotIn", 0777, 0, {4243, 5000, 0664}, {4243, 4243, {}}, 4243, true, {4244, 4244, {5000}}},
    // The same, where the folder gives new files that group.
    {"OwnLanesOfTheFoldersGroup", 02777, 5000, {4243, 5000, 0664}, {4243, 4243, {}}, 4243, false, {4244, 4244, {5000}}},
    {"RootReplacesAUsersLanes", 0755, 0, {4242, 4242, 0640}, {0, 0, {}}, 0, false, {4242, 4242, {}}},
};

INSTANTIATE_TEST_SUITE_P(Posix, PosixSharedFolders, testing::ValuesIn(shared_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// In a group's folder, lanes 1 to 3 are another member's and written in place; lane 4, the
// user's own, cannot be replaced (a file is mounted over it). The three get their old bytes
// back, written into them, and stay the same files; nothing of the run is left.
TEST_F(PosixAttributes, LanesWrittenInPlaceGetTheirOldBytesBackWhenAnotherLaneFails) {
    if (!root()) GTEST_SKIP() << "running the tool as other users and mounting need root";
    const Runner student{4243, 4243, {5000}};
    share_work_directory(02775, 5000);
    for (int k = 0; k < 3; ++k) put(lane_names[k], word_images::image_of(word_images::numbered(900)), 0664, 4242, 5000);
    put("data4.hex", "old\n", 0640, student.uid, 5000);
    put("data.hex", word_image, 0644, student.uid, 5000);
    workspace::write_file(root_ / "held", "old\n");
    ASSERT_EQ(chown((root_ / "held").c_str(), student.uid, 5000), 0);
    ASSERT_EQ(chmod((root_ / "held").c_str(), 0640), 0);
    if (!bind_mount(root_ / "held", dir_ / "data4.hex")) GTEST_SKIP() << "no bind mount: " << std::strerror(errno);
    const auto before = contents(dir_);
    std::vector<ino_t> inodes;
    for (int k = 0; k < 3; ++k) inodes.push_back(inode_of(dir_ / lane_names[k]));
    const Outcome result = run_tool_as(student);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("lane_split: data4.hex: ") + std::strerror(EBUSY) + "\n");
    EXPECT_EQ(contents(dir_), before);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(inode_of(dir_ / lane_names[k]), inodes[static_cast<std::size_t>(k)]);
}

}  // namespace
