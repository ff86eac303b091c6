/* Folder texts turned into file URLs for the desktop's URL opener ("Open
 * folder" beside a folder setting): a checked form that says why a folder
 * cannot be shown, and the URL text of a path alone. Plain functions
 * without state; any thread. */
#ifndef PSX_LAUNCHER_UI_FOLDER_URL_H
#define PSX_LAUNCHER_UI_FOLDER_URL_H

#include <filesystem>
#include <string>

/* Empties both outputs, then: true with url holding the file URL of an
 * existing folder (the text made absolute against the working folder);
 * false with error holding the reason: "No folder selected." for a null
 * or empty text, the system's message when the path cannot be read (a
 * missing one included), "The selected folder does not exist." for an
 * entry that is not a folder, "Invalid folder path: " and the conversion's
 * reason for a text that is not UTF-8. Never throws. */
bool launcher_directory_url(const char *text, std::string &url, std::string &error);

/* The file URL of the path, lexically normalised, without looking at the
 * file system: "file:///" before a drive or relative text, "file://"
 * before an absolute one, "file:" before a network path (two leading
 * separators); "\" becomes "/"; bytes other than letters, digits, "-._~/"
 * (and a drive's ":") are percent-encoded. Throws std::range_error for a
 * path that is not UTF-8. */
std::string launcher_directory_path_url(const std::filesystem::path &path);

#endif
