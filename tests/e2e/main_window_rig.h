#pragma once
// The main window on the Qt toolkit (offscreen) with the golf rig's two simulated cameras
// playing a shot script: a working folder prepared for the rig, the golf-client peer, and the
// window shown modeless over both camera opens.
//
// The camera library picks its USB backend and the rig starts once per process, so each test
// of it runs in a process of its own (as CTest runs each test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/sorvane_dlg.h"
#include "golf_client_peer.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "quiet_host.h"
#include "rig_window_environment.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "sorvane/client_link.h"

class MainWindowRigTest : public testing::Test {
  protected:
    explicit MainWindowRigTest(std::string script) : m_script(std::move(script)) {}
    ~MainWindowRigTest() override {
        m_dialog.reset();
        m_toolkit.reset();
        m_peer.reset();
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    // Writes the rig's settings into the working folder and enters it, starts the peer and
    // shows the window. Check with ASSERT_NO_FATAL_FAILURE.
    void StartWindow() {
        const auto load = simulator::rig::LoadShotScript(m_script);
        ASSERT_TRUE(load.script);
        ASSERT_EQ(simulator::rig::WriteSettings(m_work, load.script->Geometry()), "");
        m_cwd.emplace(m_work);
        std::error_code error;
        m_peer = sim::client::GolfClientPeer::Start({}, error);
        ASSERT_TRUE(m_peer) << error.message();
        m_toolkit = std::make_unique<platform::ui::QtToolkit>(m_argc, m_argv);
        m_dialog = std::make_unique<CSorvaneDlg>(*m_toolkit, m_host);
        ASSERT_TRUE(m_dialog->Create());
    }

    // The window as shown into `png`, restored first (a minimised window shows only its icon;
    // the window lock minimises it again once the activation has been handled); a copy goes to
    // SORVANE_ARTIFACTS_DIR when that is set.
    void KeepPicture(const std::filesystem::path& png) {
        m_dialog->Restore();
        EXPECT_TRUE(m_dialog->SaveClientImage(png));
        std::error_code error;
        EXPECT_GT(std::filesystem::file_size(png, error), 0u);
        if (const char* artifacts = std::getenv("SORVANE_ARTIFACTS_DIR")) {
            std::filesystem::create_directories(artifacts, error);
            std::filesystem::copy_file(png, std::filesystem::path(artifacts) / png.filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
    }

    platform::testing::TempDir m_dir{"main-window-rig"};
    std::string m_script;
    RigWindowEnvironment m_environment{m_dir.Path(), m_script.c_str()};
    const std::filesystem::path m_work = m_dir / "work";
    std::optional<platform::testing::ScopedWorkingDirectory> m_cwd;
    std::unique_ptr<sim::client::GolfClientPeer> m_peer;
    int m_argc = 1;
    char m_name[20] = "main_window_rig";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<platform::ui::QtToolkit> m_toolkit;
    QuietHost m_host;
    std::unique_ptr<CSorvaneDlg> m_dialog;
};
