// The two exports of the ASPI layer (and the one that names image drives),
// loaded at run time from libmellix-aspi.so.1. Tests hand the backend entry
// points of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace engine {

struct AspiEntryPoints {
    std::function<uint32_t()> GetASPI32SupportInfo;
    std::function<uint32_t(void*)> SendASPI32Command;
    std::function<uint32_t(const char* const*, uint32_t)> SetASPI32ImageDrives;  // may be empty
};

using AspiLoader = std::function<std::optional<AspiEntryPoints>()>;

// Loads the layer by name: beside the library that holds this code, in the
// lib folder beside its program's folder, then wherever the loader looks.
std::optional<AspiEntryPoints> LoadAspiLibrary();

}  // namespace engine
