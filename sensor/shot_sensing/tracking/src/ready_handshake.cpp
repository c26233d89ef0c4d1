// The ready handshake of the two cameras: the main camera reports the ball ready to the golf
// client only once both cameras hold it on the same club type, and not ready when it drops.
// The partner's flag, state and counters are read and written from this camera's thread, under
// both cameras' tracking locks, so that each change of them is one update.
#include "camera/main_camera.h"
#include "client/client_transport.h"
#include "platform/debug_log.h"

namespace dl = platform::debug_log;

void CMainCamera::NotifyReady() {
    TrackingStateLock lock(*this);
    NotifyReadyLocked(lock.Partner());
}

void CMainCamera::NotifyNotReady() {
    TrackingStateLock lock(*this);
    NotifyNotReadyLocked(lock.Partner());
}

void CMainCamera::NotifyReadyLocked(CMainCamera* partner) {
    // A main camera whose ready was held back for want of a golf-client block asks again on
    // each ready frame, so that a block sized late still lets the client hit.
    const bool heldBack = m_isReady == 1 && m_sensorType == SENSOR_TOP_MAIN && !m_readyPosted;
    if (m_isReady == 1 && !heldBack) return;
    m_isReady = 1;
    if (m_sensorType != SENSOR_TOP_MAIN) return;
    if (!partner) {
        // The main window pairs the cameras after both opened: a ball that became ready
        // before then is asked about again on the next ready frame, instead of holding the
        // flag until it leaves and never being reported.
        m_isReady = 0;
        return;
    }

    if (partner->m_isReady != 1) {
        // Asked again on the next ready frame.
        m_isReady = 0;
        dl::Output("-> Top Main - Ready <-\n");
        return;
    }
    if (partner->m_clubType == m_clubType) {
        // Without a block the shot could not be reported: the client is not told it may hit.
        if (CreateClientSharedMemory()) {
            PostToClient(SENSOR_READY, m_clubType);
            m_readyPosted = true;
            dl::Output("-> Top Main/Side - Ready <-\n");
        } else if (!heldBack) {
            dl::Output("-> Top Main/Side - Ready, not posted : no golf-client block <-\n");
        }
        return;
    }
    // The cameras settled on different club areas: both look for the ball again.
    for (CMainCamera* camera : {this, partner}) {
        camera->m_isReady = 0;
        camera->m_ballState = BALL_EMPTY;
        camera->m_readyCount = 0;
        camera->m_emptyCount = 0;
    }
    dl::Output("-> 클럽잡힌 영역이 틀려서 다시 볼을 찾는다. <-\n");
}

// Only after a SENSOR_READY that went out, once: a client must not be told "not ready" about a
// ball it was never told was ready.
void CMainCamera::PostNotReady(CMainCamera& main) {
    if (!main.m_readyPosted.exchange(false)) return;
    PostToClient(SENSOR_NOT_READY, 0);
}

void CMainCamera::NotifyNotReadyLocked(CMainCamera* partner) {
    if (m_isReady == 0) return;
    m_isReady = 0;
    CMainCamera* main = m_sensorType == SENSOR_TOP_MAIN ? this : partner;
    if (m_clubType == CLUB_PUTTER) {
        // Either camera may report a putt, so whichever drops ready last tells the client.
        if (partner && partner->m_isReady == 0) PostNotReady(*main);
        return;
    }
    if (m_sensorType == SENSOR_TOP_SIDE && partner && partner->m_ballState != BALL_EMPTY)
        partner->m_ballState = BALL_EMPTY;
    if (m_sensorType == SENSOR_TOP_MAIN) PostNotReady(*this);
}
