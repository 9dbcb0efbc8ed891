// The black style of the window kit's 2007 look: Qt's Fusion style over a dark palette, with the marks
// of radio buttons and check boxes, focus rectangles, the borders of edits, lists and buttons, the list
// header and the progress bars drawn light on the dark ground. Text reaches a contrast of 4.5:1 and
// marks and borders 3:1 against what lies behind them, the ratios desktop accessibility guidelines ask
// for (the ratio of relative luminances, each plus 0.05). Internal to platform/qt.
#pragma once

#include <QPalette>

class QStyle;

namespace platform::qt {

QPalette BlackPalette();
// A new style object; the application takes it over with QApplication::setStyle.
QStyle* CreateBlackStyle();

} // namespace platform::qt
