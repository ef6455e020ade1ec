// SPDX-License-Identifier: GPL-3.0-or-later
// The application's identity as Qt and the desktop show it: identifier, name, version and icon.
#pragma once

#include "params/version.h"

#include <string_view>

class QApplication;

namespace app {

using params::AppLicence;
using params::AppVersion;

// Reverse-domain identifier; the desktop entry is AppID + ".desktop".
inline constexpr std::string_view AppID = "org.brimvale.Brimvale";
// The name that Qt and the desktop show.
inline constexpr std::string_view AppName = "Brimvale";
// The built-in resource of the window icon.
inline constexpr std::string_view AppIconResource = ":/Icon.png";

// Gives the application its name, version, organisation domain, desktop file name and window
// icon. Event thread, once, after the application is made and before any window is shown.
void ApplyMetadata(QApplication& app);

} // namespace app
