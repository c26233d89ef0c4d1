// What the club-area detection tells the golf client and the main window.
#include "camera/main_camera.h"
#include "client/client_transport.h"

void CMainCamera::NotifyClubAreas(std::uint8_t driver, std::uint8_t iron, std::uint8_t rough,
                                  std::uint8_t bunker) {
    const std::uint8_t flags[4] = {driver, iron, rough, bunker};
    bool changed = false;
    for (int i = 0; i < 4; ++i) changed = changed || m_clubAreaFlags[i] != flags[i];
    if (changed && m_sensorType == SENSOR_TOP_MAIN) {
        const SensorClubAreaRecord record{{driver, iron, 0, rough, bunker}};
        if (WriteClientPayload(&record, sizeof record))
            PostToClient(SENSOR_CLUB_AREAS, sizeof record);
    }
    for (int i = 0; i < 4; ++i) m_clubAreaFlags[i] = flags[i];
}

void CMainCamera::ReportClubType(int clubType) {
    if (m_sensorType != SENSOR_TOP_MAIN) return;
    // A club report, not a shot: the horizontal angle says so, the vertical one carries the
    // club type.
    SensorShotRecord record{};
    record.m_HAngle = SHOT_NO_VALUE;
    record.m_VAngle = static_cast<float>(clubType);
    m_resultCallback.Call(record);
}
