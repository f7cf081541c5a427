// The window kit, all of it.
#pragma once

#include "skin/ui_base.h"
#include "skin/ui_builder.h"
#include "skin/ui_controls.h"
#include "skin/ui_manager.h"
#include "skin/ui_notify_pump.h"
#include "skin/ui_web_browser.h"
#include "skin/window_impl_base.h"
