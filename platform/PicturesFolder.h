#pragma once
// The default custom output folder: the user's pictures folder, found the way the desktop's
// user-dirs convention does.
#include <optional>
#include <string>

// XDG_PICTURES_DIR from the text of a user-dirs.dirs file: a line
// XDG_PICTURES_DIR="$HOME/Pictures" or ="/absolute/path"; "$HOME" is replaced by `home`.
// Comments, other keys and relative values are ignored; none found gives nullopt.
std::optional<std::string> PicturesDirFromUserDirs(const std::string& contents,
                                                   const std::string& home);

// XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Pictures
// when that folder exists, else the home folder. Never ends with '/' (except "/").
std::string UserPicturesFolder();
