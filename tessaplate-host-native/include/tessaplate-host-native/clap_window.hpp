#pragma once
// The editor window as the host interface drives it: opens the X11 window over the instance's
// editor state and gives the state the window's preset dialogs.
#include "tessaplate-clap/product.hpp"
#include "tessaplate-host-native/editor_window.hpp"

namespace tessaplate_host_native {

tessaplate_clap::WindowResult open_clap_window(unsigned long parent,
                                               const tessaplate_clap::WindowOptions& options,
                                               tessaplate::SharedEditor editor, const ViewFactory& make_view);

}  // namespace tessaplate_host_native
