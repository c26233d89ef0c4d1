// Speed and horizontal angle of the ball in one burst frame, against the ball before it.
#include <algorithm>
#include <cmath>

#include "analysis/shot_analysis.h"

void ShotAnalysis::MeasureInto(int logIndex, CBall& record, const CRectT& ball,
                               const CRectT& previous, float gap) {
    const float distance = BallDistance(previous, ball, gap);
    float speed = SpeedOfPixelsPerFrame(distance);
    if (m_club == CLUB_PUTTER) speed = ScaleByBand(speed);
    record.m_speed = speed;

    // The side camera sees the shot from another place: its positions are first put into the
    // main camera's scale about the zero-angle line.
    CRectT rest = m_foundBall;
    CRectT moved = ball;
    if (m_sensor == SENSOR_TOP_SIDE) {
        WarnUncalibrated();
        m_camera.CorrectPositionByPartner(&rest);
        m_camera.CorrectPositionByPartner(&moved);
    }
    const HorizontalAngleResult angle =
        HorizontalAngle(rest, moved, m_camera.m_imageRatio, m_camera.GetImageRatioConstant(),
                        m_club == CLUB_PUTTER);
    m_out.Log(
        "-> captureImageIndex : %d, _foundBall.m_x : %d, _foundBall.m_width : %d, "
        "_ballArea.m_x : %d, _ballArea.m_width : %d, foundBallCenterX : %f, "
        "ballAreaCenterX : %f <-\n",
        logIndex, rest.m_x, rest.m_width, moved.m_x, moved.m_width, angle.restCentreX,
        angle.ballCentreX);
    record.m_HAngle = angle.angle;
}

ShotAnalysis::Outcome ShotAnalysis::MeasureFrame(int i, const CRectT& ball, const CRectT& previous,
                                                 int previousFrame) {
    CBall& record = m_shot.balls[i].m_ball;
    MeasureInto(i, record, ball, previous, FrameGap(i, previousFrame));

    // A putt rolls evenly: a frame speed that jumps against the one before is not the ball.
    if (m_club == CLUB_PUTTER && i >= 2 && i <= 10 && m_shot.HAngle != SHOT_NO_VALUE) {
        const float s1 = m_shot.balls[i - 1].m_ball.m_speed;
        const float s2 = record.m_speed;
        if (s1 != SHOT_NO_VALUE && s1 <= 160) {
            const float jump = std::fabs(s1 - s2);
            if (jump > 2 * std::min(s1, s2) && jump > 5) {
                m_out.Log("-> Frame Gap - fMaxSpeed : %f, fSecondSpeed : %f <-\n", s1, s2);
                return EndWith(SHOT_NONE, "---");
            }
        }
    }

    m_shot.HAngle = record.m_HAngle;
    ball.CopyTo(m_shot.ballAreaForHAngle);
    m_out.Log("-> captureImageIndex : %d, speed : %f, HAngle : %f, VAngle : %f <-\n", i,
              record.m_speed, record.m_HAngle, record.m_VAngle);
    return std::nullopt;
}

void ShotAnalysis::MeasureMiddleBall(int i) {
    CBall& record = m_shot.balls[i - 1].m_ball;
    MeasureInto(i, record, record.m_ballArea, m_shot.balls[i - 2].m_ball.m_ballArea,
                static_cast<float>(NonZeroInt(1)));
}

void ShotAnalysis::WarnUncalibrated() {
    if (m_warnedUncalibrated) return;
    const CMainCamera* partner = m_camera.m_partnerCamera;
    if (!partner) return;
    const float ownLeft = m_camera.m_leftImageWidthFromTeePosition;
    const float ownRight = m_camera.m_rightImageWidthFromTeePosition;
    const float partnerLeft = partner->m_leftImageWidthFromTeePosition;
    const float partnerRight = partner->m_rightImageWidthFromTeePosition;
    if (ownLeft != 0 && ownRight != 0 && partnerLeft != 0 && partnerRight != 0) return;
    // Without both cameras' widths the side camera's positions collapse onto the zero line (or
    // run off the image): its angles mean nothing until the calibration is saved.
    m_warnedUncalibrated = true;
    m_out.Log(
        "-> Not Calibrated - leftImageWidthFromTeePosition : %f, "
        "rightImageWidthFromTeePosition : %f, partner left : %f, partner right : %f <-\n",
        ownLeft, ownRight, partnerLeft, partnerRight);
}
