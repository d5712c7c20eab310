/*
 * Keeps every --cd-image file name in one list that lives for the whole program. TakeCdImages
 * fills the list from the arguments, and CdImages hands it to each PlayerSession.
 */
#include "tools/mellix/CdImages.hpp"

namespace tool {

namespace {
std::vector<std::string>& Images() {
    static std::vector<std::string> images;
    return images;
}
}  // namespace

bool TakeCdImages(std::vector<std::string>* args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args->size(); ++i) {
        if ((*args)[i] != "--cd-image") {
            rest.push_back((*args)[i]);
            continue;
        }
        // A trailing --cd-image with no file fails the whole parse, and images taken before it
        // stay in the list.
        if (i + 1 >= args->size()) return false;
        Images().push_back((*args)[++i]);
    }
    *args = std::move(rest);
    return true;
}

const std::vector<std::string>& CdImages() { return Images(); }

}  // namespace tool
