#pragma once
// The main window on the fake toolkit over the camera library itself, with two simulated S136
// cameras on the simulated bus ("-A" the main camera, "-B" the side camera) and no relauncher
// beside the program. The window is closed and the bus emptied when the test ends.
#include <ocellan/Ocellan.h>

#include <memory>

#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s136_camera.h"

class WindowOnTheBus : public camera_test::CameraFixture {
  protected:
    WindowOnTheBus() {
        simulator::usb::Bus::Instance().Clear();
        m_devices[0] = simulator::usb::Bus::Instance().Add<simulator::usb::S136Camera>(
            simulator::usb::DeviceInfo(0x136C));
        m_devices[1] = simulator::usb::Bus::Instance().Add<simulator::usb::S136Camera>(
            simulator::usb::DeviceInfo(0x136D));
    }
    ~WindowOnTheBus() override {
        if (platform::ui::FakeWindow* window = m_toolkit.Find(m_dialog); window && window->Open())
            window->ClickCloseBox();
        for (int index = 0; index < 2; ++index) DuvixCloseCamera(index);
        simulator::usb::Bus::Instance().Clear();
    }

    CMainCamera& Camera(int panel) {
        return panel == 1 ? static_cast<CMainCamera&>(m_dialog.m_mainCamera)
                          : m_dialog.m_sideCamera;
    }
    simulator::usb::S136Camera& Device(int panel) { return *m_devices[panel - 1]; }

    platform::testing::ScopedEnv m_bus{"OCELLAN_USB", "sim"};
    platform::testing::ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", (m_dir / "registry").c_str()};
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    std::shared_ptr<simulator::usb::S136Camera> m_devices[2];
    QuietHost m_host;
    platform::ui::FakeToolkit m_toolkit;
    CSorvaneDlg m_dialog{m_toolkit, m_host};
};
