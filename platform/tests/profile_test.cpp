/*
 * Exercises the INI-style profile reader and writer on real files in a temp directory. Reads go
 * through the file-level ReadInt, ReadDouble and ReadString or through a loaded Snapshot. Writes
 * go through single-value functions, a Batch that collects entries and then commits them, or
 * pf::Write, which reports why it failed through an error_code. The tests pin down lookup rules,
 * atoi/atof-style numbers and bounded reads. They also pin down the refusal of entries that would
 * break the syntax, byte-exact keeping of untouched text, and replacement by rename that keeps
 * permissions, holds up under concurrent readers and two writers, and ignores the process locale.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/c_number.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

namespace fs = std::filesystem;
namespace pf = platform::profile;
using platform::testing::TempDir;

namespace {

// Binary mode writes the bytes untouched, so tests control exact line endings and marks.
void WriteRaw(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Reads the whole file as raw bytes, so results can be compared byte for byte.
std::string ReadRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted so that comparisons do not depend on directory order and any leftover temporary file
// shows up.
std::vector<std::string> DirectoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Profile, WriteKeepsEveryOtherLineAndComment) {
    TempDir dir;
    fs::path file = dir / "setting_top.ini";
    // The file mixes a leading comment, a key before any section, blank lines, a line without '='
    // and a value containing ';'. Every one of these must come back byte for byte.
    WriteRaw(file,
             "; written by hand\n"
             "orphan=before any section\n"
             "\n"
             "[setting]\n"
             "Exposure = 1000   ; not a comment, part of the value\n"
             "; the gain is tuned on site\n"
             "gain=300\n"
             "no equals sign here\n"
             "\n"
             "[foreign]\n"
             "x=1\n");
    pf::Batch batch;
    batch.SetInt("SETTING", "exposure", 2000);         // existing key, other case
    batch.SetInt("setting", "gamma", 50);              // new key in an existing section
    batch.SetDouble("zeroAngle", "zeroAngle", -1.25);  // new section
    ASSERT_TRUE(batch.Commit(file));

    // The matched key is rewritten in the caller's spelling with no spaces around '='. gamma goes
    // after gain, the section's last key line, ahead of the line without '='. The new section is
    // appended at the end, and doubles print with six decimals.
    EXPECT_EQ(ReadRaw(file),
              "; written by hand\n"
              "orphan=before any section\n"
              "\n"
              "[setting]\n"
              "exposure=2000\n"
              "; the gain is tuned on site\n"
              "gain=300\n"
              "gamma=50\n"
              "no equals sign here\n"
              "\n"
              "[foreign]\n"
              "x=1\n"
              "[zeroAngle]\n"
              "zeroAngle=-1.250000\n");
    EXPECT_EQ(pf::ReadInt(file, "setting", "exposure", 0), 2000);
    // Section and key both match without regard to case.
    EXPECT_EQ(pf::ReadDouble(file, "zeroangle", "ZEROANGLE", 0.0), -1.25);
    EXPECT_EQ(pf::ReadString(file, "foreign", "x", ""), "1");
}

TEST(Profile, WriteKeepsWindowsLineEndingsAndByteOrderMark) {
    TempDir dir;
    fs::path file = dir / "vangle_adj.ini";
    // A UTF-8 byte order mark plus CRLF endings: the appended line must also end in CRLF, and
    // [vangle] must still be found behind the mark.
    WriteRaw(file, "\xEF\xBB\xBF[vangle]\r\n1~=5\r\n");
    ASSERT_TRUE(pf::WriteString(file, "vangle", "6~", "-5"));
    EXPECT_EQ(ReadRaw(file), "\xEF\xBB\xBF[vangle]\r\n1~=5\r\n6~=-5\r\n");
    EXPECT_EQ(pf::ReadInt(file, "vangle", "1~", 0), 5);
    EXPECT_EQ(pf::ReadInt(file, "vangle", "6~", 0), -5);
}

TEST(Profile, LookupIgnoresCaseAndTrimsNamesAndValues) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    WriteRaw(file,
             "[ Setting ]\n"
             "  Exposure\t=  1000  \n"
             "quoted = \" padded \"\n"
             "empty =\n"
             "Exposure=9999\n"  // a repeated key: the first counts
             "[setting]\n"
             "late=7\n");  // a repeated section is searched too
    pf::Snapshot s = pf::Snapshot::Load(file);
    // '[ Setting ]' matches because names are trimmed and compared without case, on the file's
    // side and on the caller's.
    EXPECT_EQ(s.ReadInt("setting", "EXPOSURE", 0), 1000);
    EXPECT_EQ(s.ReadInt(" SETTING ", "exposure ", 0), 1000);
    // The surrounding double quotes are removed while the spaces inside them are kept.
    EXPECT_EQ(s.ReadString("setting", "quoted", "x"), " padded ");
    EXPECT_EQ(s.ReadString("setting", "empty", "default"), "");  // present: not the default
    // An empty value counts as present, so ReadInt parses it the way atoi would and gives 0 rather
    // than 42.
    EXPECT_EQ(s.ReadInt("setting", "empty", 42), 0);
    // late sits in the second [setting] block, which lookup still reaches.
    EXPECT_EQ(s.ReadInt("setting", "late", 0), 7);
    EXPECT_TRUE(s.Contains("SETTING", "Late"));

    // A write to the repeated key changes the first occurrence only.
    ASSERT_TRUE(pf::WriteInt(file, "setting", "exposure", 5));
    // The second Exposure line is left as it was.
    EXPECT_NE(ReadRaw(file).find("Exposure=9999\n"), std::string::npos);
    EXPECT_EQ(pf::ReadInt(file, "setting", "exposure", 0), 5);
}

TEST(Profile, MissingFileSectionOrKeyGivesTheDefault) {
    TempDir dir;
    fs::path file = dir / "setting_top.ini";
    fs::path missing = dir / "missing.ini";
    WriteRaw(file, "[setting]\ngain=300\n");
    struct Case {
        fs::path file;
        const char* section;
        const char* key;
    };
    // The four cases are: no file, no such section, no such key, and a directory where the file
    // should be.
    for (const auto& c : {Case{missing, "setting", "gain"}, Case{file, "other", "gain"},
                          Case{file, "setting", "exposure"}, Case{dir.Path(), "setting", "gain"}}) {
        SCOPED_TRACE(c.file.string() + " " + c.section + " " + c.key);
        EXPECT_EQ(pf::ReadInt(c.file, c.section, c.key, 1000), 1000);
        EXPECT_EQ(pf::ReadDouble(c.file, c.section, c.key, 3.0), 3.0);
        EXPECT_EQ(pf::ReadString(c.file, c.section, c.key, "50"), "50");
    }
    EXPECT_FALSE(fs::exists(missing));  // reading never creates
}

TEST(Profile, NumbersReadLikeAtoiAndAtof) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    // Expected parses: mixed keeps its leading digits as 12; letters gives 0; sci is 2 as an int
    // because parsing stops at '.' but 25 as a double; comma stops at ',' and gives 1.0.
    WriteRaw(file, "[n]\nmixed=12abc\nletters=abc\nneg=-3\nsci=2.5e1\ncomma=1,5\n");
    pf::Snapshot s = pf::Snapshot::Load(file);
    EXPECT_EQ(s.ReadInt("n", "mixed", -1), 12);
    EXPECT_EQ(s.ReadInt("n", "letters", -1), 0);
    EXPECT_EQ(s.ReadInt("n", "neg", 0), -3);
    EXPECT_EQ(s.ReadInt("n", "sci", 0), 2);
    EXPECT_EQ(s.ReadDouble("n", "sci", 0), 25.0);
    EXPECT_EQ(s.ReadDouble("n", "letters", -1), 0.0);
    EXPECT_EQ(s.ReadDouble("n", "comma", 0), 1.0);
}

TEST(Profile, BoundedReadCutsAndTerminates) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    WriteRaw(file, "[s]\nk=abcdef\n");
    // Four bytes hold three characters plus the terminator, so abcdef is cut to abc and the return
    // is the 3 characters copied.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(pf::ReadString(file, "s", "k", "", buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    char wide[256] = {};
    // A missing key copies the default instead, and the return counts its 4 characters.
    EXPECT_EQ(pf::ReadString(file, "s", "missing", "1000", wide), 4u);
    EXPECT_STREQ(wide, "1000");
    char none = 'x';
    // An empty span is left untouched, with not even a terminator written.
    EXPECT_EQ(pf::ReadString(file, "s", "k", "", std::span<char>(&none, 0)), 0u);
    EXPECT_EQ(none, 'x');
}

TEST(Profile, RefusesLineBreaksAndMalformedNamesLeavingTheFileUnchanged) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    const std::string original = "[s]\nk=1\n";
    WriteRaw(file, original);
    struct Case {
        std::string section, key, value;
    };
    // Each case could break the syntax: a line break, CR or NUL in the value; a line break, '=',
    // brackets or a leading ';' in a name; or an empty or blank name.
    for (const auto& c :
         {Case{"s", "k", "2\n[evil]\nx=1"}, Case{"s", "k", "2\r"}, Case{"s", "k\nx", "2"},
          Case{"s", "a=b", "2"}, Case{"s", "[k]", "2"}, Case{"s]\n[t", "k", "2"},
          Case{"[s", "k", "2"}, Case{"s=", "k", "2"}, Case{"", "k", "2"}, Case{"s", "  ", "2"},
          Case{"s", ";k", "2"}, Case{"s", "k", std::string("2\0", 2)}}) {
        SCOPED_TRACE(c.section + "|" + c.key + "|" + c.value);
        EXPECT_FALSE(pf::IsWritable({c.section, c.key, c.value}));
        EXPECT_FALSE(pf::WriteString(file, c.section, c.key, c.value));
        EXPECT_EQ(ReadRaw(file), original);
        // One refused entry refuses the whole batch.
        pf::Batch batch;
        batch.Set("s", "good", "1");
        batch.Set(c.section, c.key, c.value);
        EXPECT_FALSE(batch.Commit(file));
        EXPECT_EQ(ReadRaw(file), original);
    }
    // '=', ';', brackets and inner spaces are accepted in a value, which runs to the end of its
    // line.
    EXPECT_TRUE(pf::IsWritable({"s", "k", " -5 = x; [y] "}));
}

TEST(Profile, WriteCreatesTheFileAndFormatsNumbers) {
    TempDir dir;
    fs::path file = dir / "shot.ini";
    // A missing file in an existing directory is created, and sections appear in the order they
    // were written.
    ASSERT_TRUE(pf::WriteInt(file, "clubType", "type", -2));
    // 412.5 is exact as a float, so it prints as 412.500000.
    ASSERT_TRUE(pf::WriteDouble(file, "fps", "fpsForFrame2Frame", 412.5f));
    EXPECT_EQ(ReadRaw(file), "[clubType]\ntype=-2\n[fps]\nfpsForFrame2Frame=412.500000\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and put straight back; a new
    // file must get 0666 less that mask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(Profile, WriteReplacesTheFileAtomically) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    WriteRaw(file, "[s]\nk=old\n");
    // An unusual mode makes it visible whether the replacement keeps the old file's permissions.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // A reader that opened the old file keeps reading the whole old file: the new contents
    // go to a new file that is renamed into place, never into the old one.
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(pf::WriteString(file, "s", "k", "new"));
    std::ostringstream old;
    old << reader.rdbuf();
    EXPECT_EQ(old.str(), "[s]\nk=old\n");
    EXPECT_EQ(ReadRaw(file), "[s]\nk=new\n");

    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A different inode shows the file was replaced rather than rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);  // the permissions stay
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"a.ini"});  // no leftovers
}

TEST(Profile, UnwritableTargetsFailWithoutLeftovers) {
    TempDir dir;
    // A directory and a FIFO under .ini names, plus a path inside a missing directory: none of the
    // three can be written.
    fs::create_directory(dir / "a_directory.ini");
    ASSERT_EQ(::mkfifo((dir / "a_fifo.ini").c_str(), 0600), 0);
    for (const fs::path& file :
         {dir / "missing_dir" / "a.ini", dir / "a_directory.ini", dir / "a_fifo.ini"}) {
        SCOPED_TRACE(file.string());
        EXPECT_FALSE(pf::WriteInt(file, "s", "k", 1));
    }
    // Only the two prepared entries remain, so failed writes leave no temporary files and the FIFO
    // is not replaced by a regular file.
    EXPECT_EQ(DirectoryEntries(dir.Path()),
              (std::vector<std::string>{"a_directory.ini", "a_fifo.ini"}));
    EXPECT_TRUE(fs::is_fifo(dir / "a_fifo.ini"));
}

TEST(Profile, ALoadAndAWriteSayWhyTheyPassedAFileOver) {
    TempDir dir;
    WriteRaw(dir / "regular.ini", "[s]\nk=2\n");
    fs::create_directory(dir / "folder.ini");
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "device.ini");
    struct Case {
        fs::path file;
        std::error_code load;   // after the load
        std::error_code write;  // after the write; none: written
    };
    // Both kinds of missing path report no_such_file_or_directory, while anything that is not a
    // regular file, including a symlink to a device, reports invalid_argument.
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    const std::error_code notRegular = std::make_error_code(std::errc::invalid_argument);
    // A missing file loads as empty yet can be written; a missing directory fails both the load
    // and the write.
    const Case cases[] = {{dir / "regular.ini", {}, {}},
                          {dir / "missing.ini", missing, {}},
                          {dir / "missing_dir" / "a.ini", missing, missing},
                          {dir / "folder.ini", notRegular, notRegular},
                          {dir / "fifo.ini", notRegular, notRegular},
                          {dir / "device.ini", notRegular, notRegular}};
    const pf::Entry entry{"s", "k", "1"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Preset to io_error, so the test sees that success clears the code rather than leaving it
        // set.
        std::error_code error = std::make_error_code(std::errc::io_error);
        const pf::Snapshot snapshot = pf::Snapshot::Load(c.file, error);
        EXPECT_EQ(error, c.load);
        EXPECT_EQ(snapshot.ReadInt("s", "k", 0), c.load ? 0 : 2);
        error = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(pf::Write(c.file, std::span<const pf::Entry>(&entry, 1), error), !c.write);
        EXPECT_EQ(error, c.write);
    }
    // A refused entry says so too, and an unchanged file is no failure.
    std::error_code error;
    const pf::Entry refused{"s", "k", "two\nlines"};
    EXPECT_FALSE(pf::Write(dir / "regular.ini", std::span<const pf::Entry>(&refused, 1), error));
    // A refused entry reports invalid_argument, the same code as a target that is not a regular
    // file.
    EXPECT_EQ(error, notRegular);
    // k=1 is already in the file from the loop, so this write changes nothing and must still
    // succeed with no error.
    EXPECT_TRUE(pf::Write(dir / "regular.ini", std::span<const pf::Entry>(&entry, 1), error));
    EXPECT_FALSE(error);
}

TEST(Profile, ConcurrentReaderNeverSeesAPartialFile) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    // Each save gives all 100 keys the same value, so a snapshot whose first and last keys differ
    // has mixed two saves or read a half-written file.
    constexpr int kKeys = 100;
    auto save = [&](int value) {
        pf::Batch batch;
        for (int k = 0; k < kKeys; ++k) batch.SetInt("s", "key" + std::to_string(k), value);
        return batch.Commit(file);
    };
    ASSERT_TRUE(save(0));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            pf::Snapshot s = pf::Snapshot::Load(file);
            int first = s.ReadInt("s", "key0", -1);
            int last = s.ReadInt("s", "key" + std::to_string(kKeys - 1), -2);
            if (first != last) torn.fetch_add(1);
        }
    });
    bool saved = true;
    // save(round) runs first in each round, so all 300 saves happen, and saved stays true only if
    // every one succeeds.
    for (int round = 1; round <= 300; ++round) saved = save(round) && saved;
    stop.store(true);
    reader.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(torn.load(), 0);
}

TEST(Profile, TwoThreadsSavingOneFileLoseNoKeys) {
    TempDir dir;
    fs::path file = dir / "a.ini";
    constexpr int kKeysPerThread = 150;
    auto writer = [&](const std::string& section) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            pf::Batch batch;  // each save adds one key and touches a shared one
            batch.SetInt(section, "key" + std::to_string(k), k);
            batch.SetInt("shared", "last", k);
            EXPECT_TRUE(batch.Commit(file));
        }
    };
    // Both threads load, change and replace the same file. If one commit were based on a copy read
    // before the other's rename, a key would be lost, so all 300 keys must survive.
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    pf::Snapshot s = pf::Snapshot::Load(file);
    for (const char* section : {"a", "b"}) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            ASSERT_EQ(s.ReadInt(section, "key" + std::to_string(k), -1), k) << section << k;
        }
    }
    // Each thread's last value for shared is 149, so whichever commit lands last, the result is
    // 149.
    EXPECT_EQ(s.ReadInt("shared", "last", -1), kKeysPerThread - 1);
}

// Comma-decimal locale: "%f" through printf would write "0,500000" and atof would read
// "0.5" as 0. The settings files must not notice the locale at all.
TEST(Profile, NumbersIgnoreACommaDecimalProcessLocale) {
    TempDir dir;
    fs::path file = dir / "setting_top.ini";
    // Copied because the text setlocale returns may be overwritten by the next call.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    // Never skipped: a machine without the locale must fail this test, or the proof is lost.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/setup-deps generates it)";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", 0.5);
    EXPECT_STREQ(printed, "0,500000");  // the locale really is comma-decimal

    EXPECT_TRUE(pf::WriteDouble(file, "HAngleAdj", "angleAdj", 0.5));
    EXPECT_TRUE(pf::WriteDouble(file, "zeroAngle", "zeroAngle", -12345.25));
    std::string text = ReadRaw(file);
    double angle = pf::ReadDouble(file, "HAngleAdj", "angleAdj", 0.0);
    double zero = pf::ReadDouble(file, "zeroAngle", "zeroAngle", 0.0);
    // The parser itself is checked under the same comma-decimal locale.
    double parsed = platform::c_number::ParseDouble("2.75");
    // Restored before the checks below, so a failing expectation cannot leave the comma locale in
    // place for later tests.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(text, "[HAngleAdj]\nangleAdj=0.500000\n[zeroAngle]\nzeroAngle=-12345.250000\n");
    EXPECT_EQ(angle, 0.5);
    EXPECT_EQ(zero, -12345.25);
    EXPECT_EQ(parsed, 2.75);
}
