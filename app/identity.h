// Who the program is to the desktop: its names, version, desktop entry and icon.
#pragma once

namespace br {

// The id of the desktop entry, the AppStream metainfo and the icon.
inline constexpr const char* kAppId = "io.github.batchreplace.BatchReplace";

// Sets the application's names, version, organisation domain, desktop file name and window
// icon: the theme's icon of kAppId, else the copy built into the program. Call it once the
// QApplication exists and before the window is created.
void SetApplicationIdentity();

}  // namespace br
