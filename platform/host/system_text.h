// What a failed system call says to the player, in German: the errno values
// a file operation meets most, by name, the rest by number.
#pragma once

#include <string>

namespace kamrel::platform {

std::string SystemText(int error);

}  // namespace kamrel::platform
