// The well-known folders of the user and the program: the documents folder and the executable's folder.
#pragma once

#include <istream>
#include <string>

namespace iq::os {

// The user's documents folder without a trailing separator: $XDG_DOCUMENTS_DIR when set, else the
// XDG_DOCUMENTS_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (default ~/.config), else $HOME/Documents.
// "$HOME" in either value is replaced by the home folder. Empty when no home folder is known.
std::string GetDocumentsFolder();

// The documents folder a user-dirs.dirs text names: its last line XDG_DOCUMENTS_DIR="..." (shell syntax, no other
// expansion than $HOME, which becomes `home`). Empty when no line names a usable folder.
std::string ReadUserDirsDocuments(std::istream& text, const std::string& home);

// The folder that holds the running executable, without a trailing separator; empty when unknown.
std::string GetExecutableFolder();

}  // namespace iq::os
