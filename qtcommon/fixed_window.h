// Windows of one fixed size with only a close button in their frame, opened in the middle of the screen.
#pragma once

class QRect;
class QWidget;

namespace rp {

// Fixes `window` at the size its layout asks for (a main window: the client
// area its central widget holds, plus the menu bar), or at its present size
// when it has no layout, and takes the minimise and maximise buttons away.
// Its captions are then fitted (FitCaptions). Call before the window is shown.
void FixWindowSize(QWidget* window);

// The controls keep the sizes they were designed with, whatever face the
// desktop has; a one-line caption (label, check box, option button) wider
// than its control is drawn a little smaller until it fits, down to 6 pt.
// With the faces the windows were designed for, nothing changes.
void FitCaptions(QWidget* window);

// Moves `window` into the middle of the free area of its screen, after
// FitOnScreen; its frame never starts above or left of that area.
void CentreOnScreen(QWidget* window);

// A fixed window larger than `area` (with room for its title bar), as at a
// high scale factor on a small screen, gets scroll bars: its controls go into
// a scroll area and the window takes the size that fits. A window that fits
// is left exactly as it is. True when the window was made scrollable.
bool FitOnScreen(QWidget* window, const QRect& area);

}  // namespace rp
