/*
 * Builds a rig from a shot script and plugs its cameras into the simulated bus. Make lays the
 * script out as a timeline and checks that the truth log can be written before any scene exists.
 * The Rig owns the geometry, the timeline, the truth log, the playback and one camera scene per
 * role. AttachCameras has the registered factory turn each scene into a device and attaches both;
 * the destructor removes them from the bus again.
 */
#include "simulator/rig/rig.h"

#include <fstream>

#include "simulator/usb/bus.h"
#include "simulator/usb/rig_cameras.h"

namespace simulator::rig {

using simulator::usb::Bus;
using simulator::usb::RigCameraRequest;

Rig::Made Rig::Make(const ShotScript& script, const RigOptions& options) {
    Made made;
    RigGeometry geometry = script.Geometry();
    Timeline::Build build = Timeline::Make(script, geometry.layout);
    made.errors = std::move(build.errors);
    made.warnings = std::move(build.warnings);
    // Timeline errors leave made.rig empty; the warnings are handed back either way.
    if (!build.timeline) return made;
    // Before the scenes are made: a truth log that cannot be written stops the rig.
    if (!options.truthLog.empty() && !std::ofstream(options.truthLog, std::ios::app)) {
        // The probe opens in append mode so it leaves an existing log as it is; TruthLog's
        // constructor empties it afterwards.
        made.errors.push_back("cannot write the truth log " + options.truthLog.string());
        return made;
    }
    made.rig.reset(new Rig(script, std::move(*build.timeline), options));
    return made;
}

// The truth log is given the member m_timeline, not the parameter it was moved from, because
// TruthLog keeps a reference to it; with no truth log path the playback gets a null log.
Rig::Rig(const ShotScript& script, Timeline timeline, const RigOptions& options)
    : m_geometry(script.Geometry()),
      m_timeline(std::move(timeline)),
      m_truth(options.truthLog.empty() ? nullptr
                                       : std::make_unique<TruthLog>(options.truthLog, m_timeline)),
      m_playback(m_timeline, m_truth.get(), options.start) {
    // Both scenes are given the same playback, so the two cameras follow one script clock.
    m_scenes[0] =
        std::make_unique<CameraScene>(CameraRole::Main, m_geometry, m_playback, options.scene);
    m_scenes[1] =
        std::make_unique<CameraScene>(CameraRole::Side, m_geometry, m_playback, options.scene);
}

Rig::~Rig() {
    // Off the bus first: a device that is gone renders no more frames from the scenes.
    for (auto& camera : m_cameras) Bus::Instance().Remove(*camera);
    m_cameras.clear();
}

std::string Rig::AttachCameras() {
    // A second call fails rather than adding another pair of cameras.
    if (!m_cameras.empty()) return "the rig's cameras are on the bus already";
    auto factory = simulator::usb::GetRigCameraFactory();
    if (!factory) return "no simulated camera model has registered a rig camera factory";
    std::vector<std::shared_ptr<simulator::usb::SimDevice>> made;
    for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
        RigCameraRequest request;
        request.role = role;
        request.productId = role == CameraRole::Main ? simulator::usb::kRigMainProductId
                                                     : simulator::usb::kRigSideProductId;
        request.scene = &Scene(role);
        auto device = factory(request);
        // Both devices are made before either is attached, so a factory failure leaves the bus
        // untouched.
        if (!device)
            return std::string("the camera factory made no ") +
                   (role == CameraRole::Main ? "main" : "side") + " camera";
        made.push_back(std::move(device));
    }
    for (auto& device : made) {
        // An Attach result of 0 is a failure; the cameras already attached are removed so the bus
        // never keeps just one of the pair.
        if (Bus::Instance().Attach(device) == 0) {
            for (auto& attached : m_cameras) Bus::Instance().Remove(*attached);
            m_cameras.clear();
            return "a rig camera could not be plugged into the bus";
        }
        m_cameras.push_back(device);
    }
    return {};
}

void Rig::FlushTruth() {
    // Does nothing when the rig was made without a truth log.
    if (m_truth) m_truth->Flush();
}

}  // namespace simulator::rig
