// The widget toolkit in one include: the tree, layout groups, pictures, texts, controls, input
// fields, scroll views, lists, tweens, the canvas that runs them.
#pragma once

#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/image.h"
#include "engine/ui/input.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/lists.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/theme.h"
#include "engine/ui/tween.h"
#include "engine/ui/widget.h"
