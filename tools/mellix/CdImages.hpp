// The CD images named with --cd-image, taken out of any command's arguments
// and added as drives to every player the program creates.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Removes every "--cd-image FILE" pair from args; false when one lacks its file.
bool TakeCdImages(std::vector<std::string>* args);
const std::vector<std::string>& CdImages();

}  // namespace tool
