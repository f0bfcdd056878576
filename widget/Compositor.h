#pragma once

/// Whether a compositing manager runs on the display, so that translucent windows show what
/// lies behind them. Always true off X11 (Wayland composites by design).
bool hasCompositor();
