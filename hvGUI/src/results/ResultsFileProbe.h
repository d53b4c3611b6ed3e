#pragma once
// Reads an untrusted results file first in a short-lived child process, so that a file that
// makes the HDF5 library itself crash (a damaged heap of variable-length texts, for one)
// ends the child and not the desktop program. The child runs the given read and hands its
// errors back through a pipe; the program reads the file itself only after that went well.
#include <chrono>
#include <filesystem>
#include <functional>

#include "foundation/MessageList.h"

// Runs read() in a forked child and returns the errors it reported. A child that dies, is
// killed or reports nothing within the time limit gives "the results file '<name>' is
// damaged and can not be read". The child touches no window and ends with _exit.
MessageList ProbeResultsFile(const std::filesystem::path& path,
                             const std::function<MessageList()>& read,
                             std::chrono::milliseconds limit = std::chrono::seconds(60));
