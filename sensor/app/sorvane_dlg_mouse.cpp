// The mouse editing on the panels: in the check-light and ball-direction modes a click picks
// check points and the next click puts the picked point down; in the club-area mode a press
// sets the club area's top-left corner and the drag to the bottom-right its size.
#include "app/sorvane_dlg.h"

namespace ui = platform::ui;
using namespace dlg102;

void CSorvaneDlg::OnLButtonDown(ui::Point point) {
    for (CDragRecord* drag : {&m_drag1, &m_drag2}) {
        drag->width = 0;
        drag->height = 0;
    }
    for (const int panel : {1, 2}) {
        const std::optional<ui::Point> at = PanelPoint(panel, point);
        if (!at) continue;
        const PanelControls& p = Controls(panel);
        if (PointEdit(panel) == 1)
            Camera(panel).EditCheckPointsAt(at->x, at->y, IsChecked(p.ballDirectionMode));
        if (IsChecked(p.clubAreaMode)) {
            CDragRecord& drag = Drag(panel);
            drag.active = 1;
            drag.startX = at->x;
            drag.startY = at->y;
            // The club type of the list, as the size the drag sets (SetDraggedAreaSize).
            Camera(panel).SetClubAreaOrigin(Selection(kClub), at->x, at->y);
        }
    }
    Dialog::OnLButtonDown(point);
}

void CSorvaneDlg::OnMouseMove(ui::Point point) {
    for (const int panel : {1, 2}) {
        CDragRecord& drag = Drag(panel);
        if (!drag.active) continue;
        const std::optional<ui::Point> at = PanelPoint(panel, point);
        // Above or left of the start the area keeps the last size it had.
        if (at && at->x > drag.startX && at->y > drag.startY) {
            drag.width = at->x - drag.startX;
            drag.height = at->y - drag.startY;
        }
    }
    for (const int panel : {1, 2}) {
        const CDragRecord& drag = Drag(panel);
        if (drag.active && drag.width > 0 && drag.height > 0)
            SetDraggedAreaSize(drag.width, drag.height, panel);
    }
    Dialog::OnMouseMove(point);
}

void CSorvaneDlg::OnLButtonUp(ui::Point point) {
    for (const int panel : {1, 2}) {
        CDragRecord& drag = Drag(panel);
        if (drag.active && drag.width > 0 && drag.height > 0)
            SetDraggedAreaSize(drag.width, drag.height, panel);
        drag.active = 0;
    }
    Dialog::OnLButtonUp(point);
}

CDragRecord& CSorvaneDlg::Drag(int panel) {
    return panel == 1 ? m_drag1 : m_drag2;
}

std::uint8_t& CSorvaneDlg::PointEdit(int panel) {
    return panel == 1 ? m_pointEdit1 : m_pointEdit2;
}

std::optional<ui::Point> CSorvaneDlg::PanelPoint(int panel, ui::Point client) {
    const ui::Rect panelRect = PanelRect(panel);
    const int x = client.x - panelRect.x;
    const int y = client.y - panelRect.y;
    if (x < 0 || x > panelRect.width || y < 0 || y > panelRect.height) return std::nullopt;
    return ui::Point{x, y};
}
