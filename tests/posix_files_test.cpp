// Tests of the POSIX file channel in a private directory: reading records, refusals, appending
// whole records, and replacing the settings file atomically.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "system/posix_files.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

int openFds() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Runs each test in a fresh directory of its own and checks that no descriptor is left open.
class PosixFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        std::string tmpl = test::tempBase() + "/quorl-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
        oldUmask_ = ::umask(022);
        fdsBefore_ = openFds();
    }
    void TearDown() override {
        files.closeQuietly();
        EXPECT_EQ(openFds(), fdsBefore_) << "a descriptor was left open";
        ::umask(oldUmask_);
        fs::current_path(home_);
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (!e.is_symlink() && e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all);
        fs::remove_all(dir_);
    }

    static void put(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string get(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned modeOf(const std::string& name) {
        return static_cast<unsigned>(fs::status(name).permissions() & fs::perms::all);
    }
    // Every name in the directory, to see that no temporary file is left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    PosixFiles files;
    std::size_t budget = MaxSettingsFileBytes;  // for the record reader
    // The test's directory, as the messages name it.
    std::string where() const { return dir_.string(); }

private:
    fs::path home_, dir_;
    mode_t oldUmask_ = 0;
    int fdsBefore_ = 0;
};

// Writes beyond `limit` bytes fail: a full disk for root too. SIGXFSZ keeps its default, which
// ends the process: the channel itself must keep a write past the limit from raising it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        oldHandler_ = ::signal(SIGXFSZ, SIG_DFL);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        EXPECT_EQ(::signal(SIGXFSZ, SIG_DFL), SIG_DFL) << "the channel left SIGXFSZ changed";
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST_F(PosixFilesTest, ReadsRecordsThroughTheRecordReader) {
    put("quorl.dat", "  one,\"two, three\"\r\nfour \nlast\r\n");
    files.openRead("quorl.dat");
    std::vector<std::string> records;
    while (!files.atEnd()) records.push_back(files.readRecord(budget));
    files.close();
    EXPECT_EQ(records, (std::vector<std::string>{"one", "two, three", "four ", "last"}));
    EXPECT_FALSE(files.isOpen());
}

TEST_F(PosixFilesTest, ReadsAcrossBlocksToTheEnd) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 256);
    put("big", bytes);
    files.openRead("big");
    std::string back;
    for (int b; (b = files.getByte()) >= 0;) back.push_back(static_cast<char>(b));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(files.peekByte(), -1);
    EXPECT_EQ(files.getByte(), -1);
    files.close();
}

TEST_F(PosixFilesTest, EndOfFileMarkEndsReading) {
    put("quorl.dat", "a\r\n\x1a" "b\r\n");
    files.openRead("quorl.dat");
    EXPECT_EQ(files.readRecord(budget), "a");
    EXPECT_TRUE(files.atEnd());
    files.close();
}

// A link planted in the directory could name any file the user can read, so none is followed,
// not even one to a file of the user's own.
TEST_F(PosixFilesTest, ReadFollowsNoSymbolicLink) {
    put("real", "x\r\n");
    fs::create_symlink("real", "quorl.dat");
    EXPECT_THROW(files.openRead("quorl.dat"), ProgramError);
    EXPECT_FALSE(files.isOpen());
    files.openRead("real");
    EXPECT_EQ(files.readRecord(budget), "x");
    files.close();
}

// No file under the name is no refusal for openReadIfPresent; everything openRead refuses
// otherwise it refuses alike.
TEST_F(PosixFilesTest, OpenReadIfPresentTellsAMissingFileFromARefusal) {
    fs::create_directory("adir");
    fs::create_symlink("nowhere", "dangling");
    fs::create_symlink("loop", "loop");
    put("quorl.dat", "x\r\n");
    for (const std::string name : {"missing", ""}) {
        EXPECT_FALSE(files.openReadIfPresent(name)) << name;
        EXPECT_FALSE(files.isOpen()) << name;
    }
    // A dangling link is a link, not a missing file.
    for (const std::string name : {"adir", "loop", "dangling"}) {
        EXPECT_THROW(files.openReadIfPresent(name), ProgramError) << name;
        EXPECT_FALSE(files.isOpen()) << name;
    }
    ASSERT_TRUE(files.openReadIfPresent("quorl.dat"));
    std::size_t budget = 100;
    EXPECT_EQ(files.readRecord(budget), "x");
    // A second open while one is open is refused even for a missing name.
    EXPECT_THROW(files.openReadIfPresent("missing"), ProgramError);
    files.close();
}

TEST_F(PosixFilesTest, RefusedOpensForReading) {
    fs::create_directory("adir");
    fs::create_symlink("nowhere", "dangling");
    fs::create_symlink("loop", "loop");
    put("locked", "secret\r\n");
    fs::permissions("locked", fs::perms::none);
    std::vector<std::string> refused = {"missing", "adir", "dangling", "loop", ""};
    if (::geteuid() != 0) refused.push_back("locked");  // root reads it whatever its mode
    for (const std::string& name : refused) {
        EXPECT_THROW(files.openRead(name), ProgramError) << name;
        EXPECT_FALSE(files.isOpen()) << name;
    }
}

TEST_F(PosixFilesTest, ReadErrorRaises) {
    // Reading this process's memory at address 0 fails with EIO, for root as well.
    files.openRead("/proc/self/mem");
    EXPECT_THROW(files.peekByte(), ProgramError);
    files.close();
    EXPECT_FALSE(files.isOpen());
}

TEST_F(PosixFilesTest, OneFileAtATime) {
    put("a", "1\r\n");
    files.openRead("a");
    EXPECT_THROW(files.openRead("a"), ProgramError);
    EXPECT_THROW(files.openWrite("b"), ProgramError);
    EXPECT_EQ(files.append("b", "x"), "a file is already open: a");
    EXPECT_EQ(files.readRecord(budget), "1");  // the open file is untouched
    files.close();
    EXPECT_FALSE(fs::exists("b"));
}

TEST_F(PosixFilesTest, WrongDirectionRaises) {
    EXPECT_THROW(files.peekByte(), ProgramError);
    EXPECT_THROW(files.write("x"), ProgramError);
    put("a", "1");
    files.openRead("a");
    EXPECT_THROW(files.write("x"), ProgramError);
    files.close();
    files.openWrite("quorl.dat");
    EXPECT_THROW(files.getByte(), ProgramError);
    files.closeQuietly();
    files.close();  // nothing open: nothing to do
}

TEST_F(PosixFilesTest, AppendCreatesWithOwnerOnlyMode) {
    EXPECT_EQ(files.append("log", "System On  20-12-2026 14:03:07\r\n"), "");
    EXPECT_FALSE(files.isOpen());
    EXPECT_EQ(get("log"), "System On  20-12-2026 14:03:07\r\n");
    EXPECT_EQ(modeOf("log"), 0600u);
}

TEST_F(PosixFilesTest, AppendGoesAfterAnUnendedLastLine) {
    put("log", "old");
    EXPECT_EQ(files.append("log", "new\r\n"), "");
    EXPECT_EQ(get("log"), "oldnew\r\n");
}

// Only a regular file is a log: a FIFO must not hold the program in open(2) (reader or not), a
// terminal or another device must not take the record. Each is refused at the open and left as
// it was.
TEST_F(PosixFilesTest, AppendRefusesAnythingButARegularFile) {
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    ASSERT_EQ(::mkfifo("read fifo", 0600), 0);
    const int reader = ::open("read fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fs::create_directory("dir");
    fs::create_symlink("/dev/null", "null");
    fs::create_symlink("/dev/full", "full");
    fs::create_symlink("fifo", "link to fifo");
    std::vector<std::pair<const char*, const char*>> cases = {
        {"fifo", "No such device or address"},  // no reader: refused without waiting for one
        {"read fifo", "not a regular file"},
        {"link to fifo", "a symbolic link"},
        {"dir", "Is a directory"},
        {"null", "a symbolic link"},
        {"full", "a symbolic link"},
    };
    // The device itself, where this process may make one.
    if (::mknod("device", S_IFCHR | 0600, ::makedev(1, 7)) == 0)
        cases.emplace_back("device", "not a regular file");
    for (const auto& [name, why] : cases) {
        EXPECT_EQ(files.append(name, "record\r\n"),
                  "cannot append to " + where() + "/" + name + ": " + why);
        EXPECT_FALSE(files.isOpen()) << name;
    }
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "something reached the FIFO";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo("fifo"));
    EXPECT_TRUE(fs::is_directory("dir"));
    EXPECT_TRUE(fs::is_empty("dir"));
    EXPECT_EQ(fs::read_symlink("null"), "/dev/null");
    EXPECT_EQ(files.append("regular", "x"), "");  // the channel works again
    EXPECT_EQ(get("regular"), "x");
}

// A log's name may be a link to any file, or dangle into a place where a new one would be made:
// neither is followed, and nothing is written or created.
TEST_F(PosixFilesTest, AppendFollowsNoLink) {
    put("bashrc", "alias ls=ls\n");
    fs::create_symlink("bashrc", "log");
    fs::create_symlink("made by the dangling link", "log.alm");
    EXPECT_EQ(files.append("log", "x\r\n"), "cannot append to " + where() + "/log: a symbolic link");
    EXPECT_EQ(files.append("log.alm", "x\r\n"), "cannot append to " + where() + "/log.alm: a symbolic link");
    EXPECT_EQ(get("bashrc"), "alias ls=ls\n");
    EXPECT_FALSE(fs::exists("made by the dangling link"));
    EXPECT_EQ(names(), (std::vector<std::string>{"bashrc", "log", "log.alm"}));
}

struct stat statOf(mode_t mode, uid_t owner, nlink_t links = 1) {
    struct stat st {};
    st.st_mode = mode;
    st.st_uid = owner;
    st.st_nlink = links;
    return st;
}

TEST(UntrustedFile, OnlyTheUsersOrRootsRegularFileThatNobodyElseWrites) {
    constexpr uid_t user = 1000, other = 1001, root = 0;
    const struct {
        struct stat st;
        uid_t user;
        const char* why;
    } cases[] = {
        {statOf(S_IFREG | 0600, user), user, nullptr},
        {statOf(S_IFREG | 0644, user), user, nullptr},
        {statOf(S_IFREG | 0444, user), user, nullptr},
        {statOf(S_IFREG | 0755, user), user, nullptr},
        {statOf(S_IFREG | 0644, root), user, nullptr},  // root could do anything anyway
        {statOf(S_IFREG | 0600, root), root, nullptr},
        {statOf(S_IFREG | 0644, other), user, "owned by another user"},
        {statOf(S_IFREG | 0600, other), user, "owned by another user"},
        {statOf(S_IFREG | 0644, user), root, "owned by another user"},
        {statOf(S_IFREG | 0664, user), user, "writable by group or others"},
        {statOf(S_IFREG | 0646, user), user, "writable by group or others"},
        {statOf(S_IFREG | 0620, user), user, "writable by group or others"},
        {statOf(S_IFREG | 0666, root), user, "writable by group or others"},
        {statOf(S_IFREG | 0600, user, 2), user, "a file with other names"},
        {statOf(S_IFDIR | 0700, user), user, "not a regular file"},
        {statOf(S_IFIFO | 0600, user), user, "not a regular file"},
        {statOf(S_IFCHR | 0600, user), user, "not a regular file"},
        {statOf(S_IFLNK | 0777, user), user, "not a regular file"},
    };
    for (const auto& c : cases) {
        const char* why = untrustedBecause(c.st, c.user);
        EXPECT_STREQ(why, c.why) << std::oct << c.st.st_mode << " owner " << std::dec
                                 << c.st.st_uid << " user " << c.user;
    }
}

// Files that someone else could have planted or can change are neither read nor appended to,
// and stay as they were.
TEST_F(PosixFilesTest, UntrustedFilesAreNeitherReadNorAppended) {
    std::vector<std::pair<std::string, std::string>> untrusted = {
        {"group writable", "writable by group or others"},
        {"world writable", "writable by group or others"},
        {"hard link", "a file with other names"},
    };
    put("group writable", "x\r\n");
    fs::permissions("group writable", fs::perms(0664));
    put("world writable", "x\r\n");
    fs::permissions("world writable", fs::perms(0666));
    put("linked", "x\r\n");
    fs::create_hard_link("linked", "hard link");
    if (::geteuid() == 0) {
        put("another user's", "x\r\n");
        ASSERT_EQ(::chown("another user's", 65534, 65534), 0);
        untrusted.emplace_back("another user's", "owned by another user");
    }
    for (const auto& [name, why] : untrusted) {
        EXPECT_THROW(files.openRead(name), ProgramError) << name;
        EXPECT_FALSE(files.isOpen()) << name;
        EXPECT_EQ(files.append(name, "record\r\n"),
                  "cannot append to " + where() + "/" + name + ": " + why);
        EXPECT_EQ(get(name), "x\r\n") << name;
    }
    put("own", "x\r\n");
    fs::permissions("own", fs::perms(0644));
    EXPECT_EQ(files.append("own", "y\r\n"), "");
    files.openRead("own");
    EXPECT_EQ(files.readRecord(budget), "x");
    files.close();
}

TEST_F(PosixFilesTest, RecordCutShortIsRemovedAgain) {
    put("log", "first record\r\n");
    {
        FileSizeLimit limit(20);  // room for 6 more bytes: the write is short
        EXPECT_NE(files.append("log", "second record\r\n"), "");
    }
    EXPECT_EQ(get("log"), "first record\r\n");
    EXPECT_EQ(files.append("log", "second record\r\n"), "");  // the channel works again
    EXPECT_EQ(get("log"), "first record\r\nsecond record\r\n");
}

TEST_F(PosixFilesTest, ALogAtTheFileSizeLimitTakesNoRecord) {
    put("log.alm", std::string(2048, 'r'));
    {
        FileSizeLimit limit(1024);  // as `ulimit -f 1` sets it
        EXPECT_EQ(files.append("log.alm", "Attempted Entry 20-12-2026 14:03:07\r\n"),
                  "cannot append to " + where() + "/log.alm: File too large");
    }
    EXPECT_EQ(get("log.alm"), std::string(2048, 'r'));
}

TEST_F(PosixFilesTest, QuietCloseWritesNothing) {
    put("quorl.dat", "old\r\n");
    files.openWrite("quorl.dat");
    files.write("new\r\n");
    files.closeQuietly();
    EXPECT_EQ(get("quorl.dat"), "old\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"quorl.dat"}));
}

TEST_F(PosixFilesTest, WriteReplacesTheFileOnlyAtClose) {
    put("quorl.dat", "old\r\n");
    fs::permissions("quorl.dat", fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
    files.openWrite("quorl.dat");
    files.write("new\r\n");
    EXPECT_EQ(get("quorl.dat"), "old\r\n");
    files.write("more\r\n");
    files.close();
    EXPECT_EQ(get("quorl.dat"), "new\r\nmore\r\n");
    EXPECT_EQ(modeOf("quorl.dat"), 0600u);  // it holds the unlock keys
    EXPECT_EQ(names(), std::vector<std::string>{"quorl.dat"});
}

TEST_F(PosixFilesTest, WriteCreatesAMissingFile) {
    files.openWrite("quorl.dat");
    files.close();
    EXPECT_EQ(get("quorl.dat"), "");
    EXPECT_EQ(modeOf("quorl.dat"), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"quorl.dat"});
}

TEST_F(PosixFilesTest, FailedWriteLeavesTheOldFileWhole) {
    put("quorl.dat", "old settings\r\n");
    {
        FileSizeLimit limit(8);  // the disk fills up before the new contents are written
        files.openWrite("quorl.dat");
        files.write(std::string(100, 'x'));
        EXPECT_THROW(files.close(), ProgramError);
    }
    EXPECT_FALSE(files.isOpen());
    EXPECT_EQ(get("quorl.dat"), "old settings\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"quorl.dat"});
}

TEST_F(PosixFilesTest, FailedRenameRemovesTheTemporaryFile) {
    // A directory in the file's place: everything works up to the rename.
    fs::create_directory("quorl.dat");
    put("quorl.dat/inside", "x");
    files.openWrite("quorl.dat");
    files.write("new\r\n");
    EXPECT_THROW(files.close(), ProgramError);
    EXPECT_TRUE(fs::is_directory("quorl.dat"));
    EXPECT_EQ(names(), std::vector<std::string>{"quorl.dat"});
}

TEST_F(PosixFilesTest, WriteWhereNoFileCanBeCreatedRaises) {
    EXPECT_THROW(files.openWrite("missing/quorl.dat"), ProgramError);
    EXPECT_EQ(files.append("missing/log", "x"),
              "cannot append to " + where() + "/missing/log: No such file or directory");
    EXPECT_FALSE(files.isOpen());
    if (::geteuid() != 0) {  // root writes into a read-only directory
        fs::create_directory("ro");
        put("ro/quorl.dat", "old\r\n");
        fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(files.openWrite("ro/quorl.dat"), ProgramError);
        EXPECT_EQ(get("ro/quorl.dat"), "old\r\n");
    }
}

// A message read after the run, perhaps in another directory, names the file with its directory;
// a name that has one already is shown as it stands.
TEST_F(PosixFilesTest, MessagesNameTheFileWithItsDirectory) {
    EXPECT_EQ(files.directory(), where());
    fs::create_directory("quorl.dat");
    const auto raised = [this](auto open) {
        try {
            open();
        } catch (const ProgramError& e) {
            return std::string(e.what());
        }
        return std::string("nothing raised");
    };
    EXPECT_EQ(raised([this] { files.openRead("quorl.dat"); }),
              "cannot read " + where() + "/quorl.dat: not a regular file");
    EXPECT_EQ(raised([this] { files.openWrite("missing/quorl.dat"); }),
              "cannot write " + where() + "/missing/quorl.dat: No such file or directory");
    EXPECT_EQ(files.append(where() + "/quorl.dat", "x"),
              "cannot append to " + where() + "/quorl.dat: Is a directory");
    EXPECT_EQ(files.append("/nonexistent-quorl-dir/log", "x"),
              "cannot append to /nonexistent-quorl-dir/log: No such file or directory");
}

} // namespace
} // namespace quorl
