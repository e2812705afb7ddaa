// Handing URLs and files to the desktop: the system's default handler for a
// URL, and the file manager for items on disk.
#pragma once

#include <string>
#include <vector>

namespace mirel::host {

// Throws mirel::Error("unsupported_scheme") unless `url` is a valid absolute
// URL whose scheme is mailto, tel, http or https; nothing else may leave the
// window through the opener.
void checkOpenerUrl(const std::string& url);

// Opens `url` with the default handler (GIO). Throws mirel::Error("open_failed").
void openWithDefaultHandler(const std::string& url);

// Shows the items in the file manager: the FileManager1 D-Bus interface when
// a file manager offers it, else the folder of the first item opened with its
// default handler. Paths must be absolute. Throws mirel::Error on failure.
void revealItemsInFileManager(const std::vector<std::string>& paths);

}  // namespace mirel::host
