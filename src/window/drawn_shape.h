#pragma once
// What the capsule page says it draws, as the window's cut takes it.
#include "platform/window_shape.h"

namespace capsulon {

class CommandArgs;

// A rounded box the page draws, in CSS pixels, as device pixels wholly inside it: a cut
// reaching past what is drawn would show the window's undrawn pixels.
VisibleArea drawn_area(double x, double y, double width, double height, double radius,
                       double scale);

// The arguments of "set_drawn_shape": the capsule's box, the bar's when it shows, the
// page's size and whether they are changing.
DrawnAreas drawn_areas_from_page(const CommandArgs& args);

} // namespace capsulon
