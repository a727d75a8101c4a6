#pragma once

#include <string>

// What a guardian did is kept for the operator, who may never see its standard error (a console
// started from the desktop's menu): one line each in a file of the console's own under the
// user's state directory, by the base-directory convention ($XDG_STATE_HOME when it is an
// absolute path, otherwise ~/.local/state). The guardian appends; the next console start shows
// the lines once and removes the file. Plain C++: the guardian has no Qt.
namespace OperatorNotices {

// The file's path; empty when the user has no state directory (no HOME).
std::string FilePath();
// Appends one line, making the folders the file needs, readable by the user alone. False when
// it could not be written.
bool Append(const std::string& line);

} // namespace OperatorNotices
