#pragma once
// The main window's icon: a white ball on the green of a tee mat, drawn once.
#include "platform/ui/geometry.h"

platform::ui::ArgbImage SorvaneIcon();
