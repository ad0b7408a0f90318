#pragma once

// Everything a view needs, in one include.

#include "ui/animation.hpp"
#include "ui/app.hpp"
#include "ui/assets.hpp"
#include "ui/canvas.hpp"
#include "ui/channel.hpp"
#include "ui/context.hpp"
#include "ui/div.hpp"
#include "ui/image_element.hpp"
#include "ui/keymap.hpp"
#include "ui/overlay.hpp"
#include "ui/task.hpp"
#include "ui/text_element.hpp"
#include "ui/text_system.hpp"
#include "ui/uniform_list.hpp"
#include "ui/view.hpp"
#include "ui/window.hpp"
