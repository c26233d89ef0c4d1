// The relauncher as a program: copied with a stand-in sensor program into one directory,
// as the installation lays them out, and run by absolute path.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "CMutexT.h"
#include "platform/fs.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "program_names.h"

namespace stdfs = std::filesystem;

namespace pt = platform::testing;
using platform::testing::Eventually;
using platform::testing::ReadFile;
using platform::testing::ScopedEnv;
using platform::testing::ScopedWorkingDirectory;
using platform::testing::TempDir;

namespace {

// Each test gets its own folder holding copies of the program at KESTRUP_PROGRAM as "Kestrup" and
// the one at SORVANE3_STANDIN as "Sorvane3". The folder is also the working directory and
// XDG_RUNTIME_DIR, so the relauncher's lock and the record file stay in it.
class KestrupProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        std::error_code error;
        // ASSERT stops the test at setup, so no case runs without both programs in place.
        ASSERT_TRUE(platform::fs::CopyFile(KESTRUP_PROGRAM, m_dir / "Kestrup", false, error))
            << error.message();
        ASSERT_TRUE(platform::fs::CopyFile(SORVANE3_STANDIN, m_dir / "Sorvane3", false, error))
            << error.message();
    }

    // The stand-in's record of its start, once it has run its dialog.
    std::string StandInRecord() const {
        std::string record;
        // The relauncher ends without waiting for the program it starts, so the record file is
        // polled until its "end\n" line shows the writing finished.
        Eventually([&] {
            record = ReadFile(m_dir / "sorvane3_standin.txt");
            return record.find("end\n") != std::string::npos;
        });
        return record;
    }

    TempDir m_dir;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedWorkingDirectory m_cwd{m_dir.Path()};
};

}  // namespace

TEST_F(KestrupProgramTest, ResetModeStartsTheSensorProgramBesideIt) {
    // The mode is the relauncher's single argument, with its leading "|", and the run must end
    // with code 0.
    EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|APP_RESET_FOR_CAMERA_ERROR"}), 0);
    std::string record = StandInRecord();
    // The sensor program is the one beside the relauncher, named by absolute path and started in
    // the working folder.
    EXPECT_NE(record.find("exe=" + (m_dir / "Sorvane3").string() + "\n"), std::string::npos)
        << record;
    EXPECT_NE(record.find("cwd=" + m_dir.Path().string() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("argc=1\n"), std::string::npos) << record;  // no arguments
    EXPECT_NE(record.find("dialog\n"), std::string::npos) << record;
}

TEST_F(KestrupProgramTest, UpdateModeCopiesTheFolderThenStartsTheSensorProgram) {
    stdfs::create_directories(m_dir / "update");
    std::ofstream(m_dir / "update" / "setting_top.ini") << "[Top]\nGain=40\n";
    // Owner-only bits are set on the source so that the check below can see them come through the
    // copy.
    stdfs::permissions(m_dir / "update" / "setting_top.ini",
                       stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|update"}), 0);
    EXPECT_EQ(ReadFile(m_dir / "setting_top.ini"), "[Top]\nGain=40\n");
    EXPECT_EQ(stdfs::status(m_dir / "setting_top.ini").permissions() & stdfs::perms::mask,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_NE(StandInRecord().find("dialog\n"), std::string::npos);
}

TEST_F(KestrupProgramTest, AnUpdateFolderOutsideIsRefusedOnStandardErrorAndTheSensorStarted) {
    TempDir outside;
    std::ofstream(outside / "secret.txt") << "outside";
    const std::string folder = "../" + outside.Path().filename().string();
    const stdfs::path said = m_dir / "stderr.txt";
    // Standard error goes to `said`, and a refused folder still ends with code 0.
    EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|" + folder}, said), 0);
    // The line is the prefix up to "nothing copied: ", followed by the reason UpdateFolderRefusal
    // gives.
    const std::string line = "Kestrup: update folder \"" + folder +
                             "\" not used, nothing copied: it has a \"..\" part\n";
    EXPECT_NE(ReadFile(said).find(line), std::string::npos) << ReadFile(said);
    EXPECT_FALSE(stdfs::exists(m_dir / "secret.txt"));
    // A refusal is treated like a failed copy: the sensor is started anyway.
    EXPECT_NE(StandInRecord().find("dialog\n"), std::string::npos);
}

TEST_F(KestrupProgramTest, NothingIsStartedWithoutAModeOrWhileAnotherRelauncherRuns) {
    // No argument and a lone "|" both carry no mode.
    EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {}), 0);
    EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|"}), 0);
    CMutexT running;
    ASSERT_TRUE(running.Create(program_names::kRelauncherMutex));
    EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|APP_RESET_FOR_CAMERA_ERROR"}), 0);
    // None of them waited or started anything before it ended.
    EXPECT_FALSE(stdfs::exists(m_dir / "sorvane3_standin.txt"));
}

TEST_F(KestrupProgramTest, ALockThatCannotBeTakenForAnotherReasonIsToldOnStandardError) {
    const stdfs::path said = m_dir / "stderr.txt";
    {  // Another relauncher holds the lock: the normal quiet end.
        CMutexT running;
        ASSERT_TRUE(running.Create(program_names::kRelauncherMutex));
        EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|APP_RESET_FOR_CAMERA_ERROR"}, said), 0);
        // The held lock is the quiet case, with nothing on standard error.
        EXPECT_EQ(ReadFile(said), "");
    }
    struct Case {
        const char* name;
        std::function<void(const stdfs::path& runtime)> spoil;
        const char* why;
    };
    // Each case spoils a runtime folder in one way and gives the piece of the message that names
    // the reason.
    const std::vector<Case> cases{
        {"open to everyone", [](const stdfs::path& d) { stdfs::permissions(d, stdfs::perms::all); },
         "is open to group or other users (mode 0777)"},
        {"the lock file is a directory",
         [](const stdfs::path& d) { stdfs::create_directory(d / "Kestrup.lock"); },
         "Kestrup.lock cannot be opened (Is a directory)"},
        {"a symbolic link",
         [](const stdfs::path& d) {
             // Moves the real folder aside and puts a link to it under the old name, so the path
             // still leads to a folder but is itself a link.
             stdfs::rename(d, d.string() + "-real");
             stdfs::create_directory_symlink(d.string() + "-real", d);
         },
         "is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round makes a fresh runtime folder with owner-only bits, so only `spoil` makes it
        // refusable.
        const stdfs::path runtime = m_dir / "runtime";
        stdfs::create_directory(runtime);
        stdfs::permissions(runtime, stdfs::perms::owner_all);
        c.spoil(runtime);
        // This holds for this round only; the fixture's value comes back at the end of each
        // iteration.
        ScopedEnv refused("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(pt::Run((m_dir / "Kestrup").string(), {"|APP_RESET_FOR_CAMERA_ERROR"}, said), 0);
        const std::string text = ReadFile(said);
        // A prefix check: rfind at position 0 matches "Kestrup: " only at the very start.
        EXPECT_EQ(text.rfind("Kestrup: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        // The report is exactly one line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        // A lock that cannot be taken starts nothing.
        EXPECT_FALSE(stdfs::exists(m_dir / "sorvane3_standin.txt"));
        // Cleanup ignores errors, as the "-real" folder exists only after the link case; the next
        // case then makes its folder afresh.
        std::error_code ignored;
        stdfs::remove_all(runtime, ignored);
        stdfs::remove_all(runtime.string() + "-real", ignored);
    }
}
