// The main window's painting: the icon while minimised, otherwise the whole client area into
// the dialog layer's buffer, and in it the two camera panels, each its camera's latest
// published frame with the overlays of the panel's mode.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/camera_panel_paint.h"
#include "app/sorvane_dlg.h"
#include "handoff/club_path_images.h"
#include "platform/c_number.h"

namespace ui = platform::ui;
using namespace dlg102;

namespace {

constexpr ui::Colour kRed{0xFFFF0000};
constexpr ui::Colour kGreen{0xFF00FF00};
constexpr ui::Colour kBlue{0xFF0000FF};
constexpr ui::Colour kWhite{0xFFFFFFFF};
constexpr ui::Colour kYellow{0xFFFFFF00};
constexpr ui::Colour kPaleYellow{0xFFFFFF80};
constexpr ui::Colour kBlack{0xFF000000};

// The edit state of a check point the mouse has picked.
constexpr int kPicked = 2;
// The second line of the check-light hint, below the first.
constexpr int kHintLineStep = 16;

// The zero-angle ruler: its ticks reach this far either side, its end ticks sit this far in
// from the base line's ends, and its fixed rows are panel rows that do not follow the
// region's shift.
constexpr int kTickReach = 10;
constexpr int kEndTickInset = 20;
constexpr int kUpperTickRow = 57;
constexpr int kLowerTickRow = 206;
constexpr int kCentreLineTop = 37;
constexpr int kCentreLineBottom = 226;
constexpr int kCentreTextInset = 4;
constexpr double kRulerLength = 50.0;
// The distance the ruler's foot stands for: the tee cameras see the tee from nearer.
constexpr double kShotCameraDistance = 42.0;
constexpr double kOtherCameraDistance = 67.0;

ui::Font PanelFont() {
    return ui::Font{.face = "굴림체", .pixelSize = 12};
}

std::string CentimetreText(double value) {
    return platform::c_number::FormatDouble(value, 1) + " cm";
}

// Which overlays a panel draws, from its four mode check boxes.
struct PanelModes {
    bool game = false;
    bool checkLight = false;
    bool ballDirection = false;
};

// Draws in one panel: every rectangle of the camera lands shifted by the panel's origin,
// check points take the camera's point size, and texts stay inside the panel.
class PanelPainter {
  public:
    PanelPainter(ui::Painter& painter, ui::Point origin, const CWhiteNum& parameters)
        : m_painter(painter),
          m_origin(origin),
          m_size{parameters.m_roiWidth, parameters.m_roiHeight},
          m_pw(parameters.m_pointWidth),
          m_ph(parameters.m_pointHeight) {}

    int X() const { return m_origin.x; }
    int Y() const { return m_origin.y; }
    int PointWidth() const { return m_pw; }
    int PointHeight() const { return m_ph; }

    void Outline(const CRectT& rect, ui::Colour colour) {
        m_painter.DrawRect({X() + rect.m_x, Y() + rect.m_y, rect.m_width, rect.m_height},
                           {colour, 1});
    }
    // A circle in the point-sized rectangle at the rectangle's top-left corner.
    void PointCircle(const CRectT& rect, ui::Colour colour, int penWidth = 1) {
        m_painter.DrawEllipse({X() + rect.m_x, Y() + rect.m_y, m_pw, m_ph}, {colour, penWidth});
    }
    ui::Point PointCentre(const CRectT& rect) const {
        return {X() + rect.m_x + m_pw / 2, Y() + rect.m_y + m_ph / 2};
    }
    void Line(ui::Point from, ui::Point to, ui::Colour colour) {
        m_painter.DrawLine(from, to, {colour, 1});
    }
    // In client coordinates. A text that would cross the panel's edge is moved in, so that
    // it is read whole: what stands outside the panel is cut off or hidden by the buttons
    // there, and is not drawn again by the panel's refresh.
    void Text(const std::string& text, ui::Point topLeft, ui::Colour colour = kWhite) {
        const ui::Size size = m_painter.TextSize(text, PanelFont());
        const int x = std::max(X(), std::min(topLeft.x, X() + m_size.width - size.width));
        const int y = std::max(Y(), std::min(topLeft.y, Y() + m_size.height - size.height));
        m_painter.DrawText(text, {x, y}, PanelFont(), colour);
    }

  private:
    ui::Painter& m_painter;
    ui::Point m_origin;
    ui::Size m_size;
    int m_pw;
    int m_ph;
};

void DrawGameMode(PanelPainter& panel, const CMainCamera::TrackedAreas& areas) {
    panel.Outline(areas.ballCheck, kRed);
    panel.PointCircle(areas.foundBall, kRed);
    panel.Outline(areas.foundBall, kGreen);
    panel.Outline(areas.trigger, kBlue);
}

ui::Colour UpperPointColour(const CRectT& rect, const CCheckLight& light) {
    if (light.m_isLit) return kGreen;
    const bool picked = rect.m_state == kPicked;
    if (light.m_enabled) return picked ? kRed : kWhite;
    return picked ? kRed : kBlue;
}

ui::Colour LowerPointColour(const CRectT& rect, const CCheckLight& light) {
    if (light.m_isLit) return kGreen;
    if (!light.m_enabled) return kBlack;
    return rect.m_state == kPicked ? kRed : kPaleYellow;
}

// A check point's circle and, a third of a point below it, its measured share and name.
void DrawCheckPoint(PanelPainter& panel, const CRectT& rect, ui::Colour colour, const char* label) {
    panel.PointCircle(rect, colour);
    const int ph = panel.PointHeight();
    panel.Text(label, {panel.X() + rect.m_x, panel.Y() + rect.m_y + ph + ph / 3});
}

void DrawCheckLights(PanelPainter& panel, const CMainCamera::CheckPoints& points) {
    char label[48];
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 3; ++r) {
            const int i = 3 * c + r;
            std::snprintf(label, sizeof label, "%d(U-%d%d)", points.upperLights[i].m_percent, c, r);
            DrawCheckPoint(panel, points.upperRects[i],
                           UpperPointColour(points.upperRects[i], points.upperLights[i]), label);
        }
    }
    for (int i = 0; i < CMainCamera::kLowerCheckPoints; ++i) {
        std::snprintf(label, sizeof label, "%d(D-0%d)", points.lowerLights[i].m_percent, i);
        DrawCheckPoint(panel, points.lowerRects[i],
                       LowerPointColour(points.lowerRects[i], points.lowerLights[i]), label);
    }
    panel.Text("Put the ball in a gray cicle", {panel.X(), panel.Y()});
    panel.Text("Put the ball away", {panel.X(), panel.Y() + kHintLineStep});
}

void DrawDirectionMarker(PanelPainter& panel, const CRectT& rect, ui::Colour colour,
                         const char* label) {
    panel.PointCircle(rect, colour, rect.m_state == kPicked ? 2 : 1);
    panel.Text(label, {panel.X() + rect.m_x + panel.PointWidth(), panel.Y() + rect.m_y});
}

void DrawBallDirection(PanelPainter& panel, const CMainCamera::CheckPoints& points,
                       const CRectT& zeroAngle, int sensorType) {
    const CRectT& top = points.upperRects[3];
    const CRectT& left = points.upperRects[0];
    const CRectT& bottom = points.lowerRects[1];
    const CRectT& right = points.lowerRects[0];
    DrawDirectionMarker(panel, top, kRed, "top");
    DrawDirectionMarker(panel, left, kGreen, "left");
    DrawDirectionMarker(panel, bottom, kBlue, "bottom");
    DrawDirectionMarker(panel, right, kYellow, "right");
    panel.Line(panel.PointCentre(top), panel.PointCentre(bottom), kWhite);
    panel.Line(panel.PointCentre(left), panel.PointCentre(right), kWhite);

    // The zero-angle ruler: centred on the line's centre, which follows the region's shift,
    // with its ticks and centre line on panel rows that do not.
    const int zx = panel.X() + zeroAngle.m_x;
    const int zy = panel.Y() + zeroAngle.m_y;
    const int half = zeroAngle.m_width / 2;
    const int y = panel.Y();
    for (const int row : {kUpperTickRow, kLowerTickRow})
        panel.Line({zx - kTickReach, y + row}, {zx + kTickReach, y + row}, kRed);
    for (const int x : {zx - half + kEndTickInset, zx + half - kEndTickInset})
        panel.Line({x, zy - kTickReach}, {x, zy + kTickReach}, kRed);
    panel.Line({zx - half, zy}, {zx + half, zy}, kRed);
    panel.Text(CentimetreText(kRulerLength), {zx + half, zy + kTickReach}, kRed);
    panel.Line({zx, y + kCentreLineTop}, {zx, y + kCentreLineBottom}, kRed);
    panel.Line({zx - kTickReach, zy}, {zx + kTickReach, zy}, kBlue);
    const bool shotCamera = sensorType == SENSOR_TOP_MAIN || sensorType == SENSOR_TOP_SIDE;
    panel.Text(CentimetreText(shotCamera ? kShotCameraDistance : kOtherCameraDistance),
               {zx + kCentreTextInset, y + kCentreLineBottom}, kRed);
}

void DrawPanel(ui::Painter& painter, CMainCamera& camera, ui::Point origin,
               const PanelModes& modes) {
    // The window's thread is the open's, the only writer of the detection parameters.
    const CWhiteNum& parameters = camera.m_whiteNum;
    DrawCameraFrame(painter, camera, origin);
    PanelPainter panel(painter, origin, parameters);

    const CMainCamera::TrackedAreas areas = camera.GetTrackedAreas();
    if (modes.game) DrawGameMode(panel, areas);
    panel.Outline(areas.foundBall, kGreen);
    if (!modes.checkLight && !modes.ballDirection)
        panel.Outline(camera.GetAreaRect(CLUB_CURRENT), kGreen);

    if (modes.checkLight || modes.ballDirection) {
        const CMainCamera::CheckPoints points = camera.GetCheckPoints();
        if (modes.checkLight) DrawCheckLights(panel, points);
        if (modes.ballDirection)
            DrawBallDirection(panel, points, camera.GetZeroAngleRect(), camera.m_sensorType);
    }
    if (camera.m_clubAreaEditMode) panel.Text("Put the ball away", {panel.X(), panel.Y()});
}

}  // namespace

// The picture is made while the snapshot holds the frame, so the capture thread never writes
// under it, and drawn after.
void DrawCameraFrame(ui::Painter& painter, CMainCamera& camera, ui::Point origin) {
    if (!camera.m_frameSnapshot.Allocated()) return;
    const int width = camera.m_whiteNum.m_roiWidth;
    const int height = camera.m_whiteNum.m_roiHeight;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width < 1 || height < 1 || bytes > camera.m_frameSnapshot.FrameBytes()) return;
    std::unique_ptr<platform::image::GreyImage> picture;
    camera.m_frameSnapshot.Read(
        [&](const unsigned char* frame) { picture = MakeGreyImage(width, frame, height); });
    if (picture) picture->Draw(&painter, origin.x, origin.y, width, height);
}

void DrawCheckLightOverlay(ui::Painter& painter, const CMainCamera& camera, ui::Point origin) {
    PanelPainter panel(painter, origin, camera.m_whiteNum);
    DrawCheckLights(panel, camera.GetCheckPoints());
}

void CSorvaneDlg::OnPaint(ui::Painter& painter) {
    if (!IsMinimised() || m_paintingShotPicture) {
        PaintBuffered(painter);
        return;
    }
    // The icon on its background, centred in the client area.
    const ui::Rect client = ClientRect();
    painter.FillRect(client, ButtonFaceColour());
    painter.DrawIcon(OnQueryDragIcon(), {(client.width - ui::kIconSize.width + 1) / 2,
                                         (client.height - ui::kIconSize.height + 1) / 2});
}

void CSorvaneDlg::PaintBuffered(ui::Painter& painter) {
    // The painter draws into the layer's buffer of the client size, which is shown whole once
    // the paint returns.
    painter.FillRect(ClientRect(), ButtonFaceColour());
    DrawCameraPanel(painter);
}

void CSorvaneDlg::DrawCameraPanel(ui::Painter& painter) {
    for (const int panel : {1, 2}) {
        CMainCamera& camera = Camera(panel);
        // No frame buffer before the camera's first open.
        if (!camera.m_frameSnapshot.Allocated()) continue;
        const PanelControls& p = Controls(panel);
        const PanelModes modes{.game = IsChecked(p.gameMode),
                               .checkLight = IsChecked(p.checkLightMode),
                               .ballDirection = IsChecked(p.ballDirectionMode)};
        DrawPanel(painter, camera, panel == 1 ? m_panel1Origin : m_panel2Origin, modes);
    }
}
